// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/proxyeditor.h"

#include "settings/plainlabel.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace quavrel {

// Each mode item carries its Mode as an int, which proxy() casts back; the note under the password
// stays hidden until setPasswordKeptThisRunOnly(true).
ProxyEditor::ProxyEditor(const ProxySettings &current, QWidget *parent)
    : QGroupBox(utf8(ui::ProxyGroup), parent)
    , m_mode(new QComboBox(this))
    , m_host(new QLineEdit(current.host, this))
    , m_port(new QSpinBox(this))
    , m_user(new QLineEdit(current.user, this))
    , m_password(new QLineEdit(current.password, this))
    , m_passwordNote(plainLabel(utf8(ui::ProxyPasswordThisRun), this)) {
    using Mode = ProxySettings::Mode;
    m_mode->addItem(utf8(ui::ProxyNone), QVariant::fromValue(int(Mode::None)));
    m_mode->addItem(utf8(ui::ProxySystem), QVariant::fromValue(int(Mode::System)));
    m_mode->addItem(utf8(ui::ProxyHttp), QVariant::fromValue(int(Mode::Http)));
    m_mode->addItem(utf8(ui::ProxySocks5), QVariant::fromValue(int(Mode::Socks5)));
    // A mode not among the items makes findData give -1, which qMax turns into the first item, no
    // proxy.
    m_mode->setCurrentIndex(qMax(0, m_mode->findData(int(current.mode))));
    // A port outside 1 to 65535 is clamped by the spin box, so proxy() never gives one out of that
    // range.
    m_port->setRange(1, 65535);
    m_port->setValue(current.port);
    m_user->setPlaceholderText(utf8(ui::ProxyUserOptional));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordNote->setWordWrap(true);
    m_passwordNote->hide();

    auto *form = new QFormLayout(this);
    form->addRow(plainLabel(utf8(ui::ProxyModeLabel), this), m_mode);
    form->addRow(plainLabel(utf8(ui::ProxyHostLabel), this), m_host);
    form->addRow(plainLabel(utf8(ui::ProxyPortLabel), this), m_port);
    form->addRow(plainLabel(utf8(ui::ProxyUserLabel), this), m_user);
    form->addRow(plainLabel(utf8(ui::ProxyPasswordLabel), this), m_password);
    form->addRow(QString(), m_passwordNote);
    // Connected only after the current index is set, so that setting does not call modeChosen; the
    // call below brings the fields' enabled state in line with the starting mode.
    connect(m_mode, &QComboBox::currentIndexChanged, this, &ProxyEditor::modeChosen);
    modeChosen();
}

void ProxyEditor::modeChosen() {
    // Goes through proxy() for the mode: Http and Socks5 enable the four fields, None and System
    // disable them, keeping their text.
    const bool namesProxy = proxy().namesProxy();
    for (QWidget *field : {static_cast<QWidget *>(m_host), static_cast<QWidget *>(m_port),
                           static_cast<QWidget *>(m_user), static_cast<QWidget *>(m_password)})
        field->setEnabled(namesProxy);
}

ProxySettings ProxyEditor::proxy() const {
    ProxySettings proxy;
    proxy.mode = ProxySettings::Mode(m_mode->currentData().toInt());
    // The host is trimmed but the user is not.
    proxy.host = m_host->text().trimmed();
    proxy.port = m_port->value();
    proxy.user = m_user->text();
    // A password without a user is never sent: it is not kept either.
    proxy.password = proxy.user.isEmpty() ? QString() : m_password->text();
    return proxy;
}

QString ProxyEditor::refusal() const {
    const ProxySettings chosen = proxy();
    // For no proxy or the system's, whatever the host line holds is not judged.
    return chosen.namesProxy() ? proxyHostRefusal(chosen.host) : QString();
}

void ProxyEditor::setPasswordKeptThisRunOnly(bool thisRunOnly) {
    m_passwordNote->setVisible(thisRunOnly);
}

} // namespace quavrel
