// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/proxysettings.h"

#include <QGroupBox>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quavrel {

// The "代理" part of the settings window: no proxy, the system's, or an HTTP or SOCKS5 proxy
// with its host, port and optional login. Host, port and login are editable only for the two
// that name a proxy.
class ProxyEditor : public QGroupBox {
    Q_OBJECT
public:
    explicit ProxyEditor(const ProxySettings &current, QWidget *parent = nullptr);

    ProxySettings proxy() const;
    // Why what is filled in names no usable proxy, empty when it does.
    QString refusal() const;
    // Says by the password that it is kept for this run alone: no secret service to keep it.
    void setPasswordKeptThisRunOnly(bool thisRunOnly);

    QComboBox *modeBox() const { return m_mode; }
    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portBox() const { return m_port; }
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }
    QLabel *passwordNote() const { return m_passwordNote; }

private:
    void modeChosen();

    QComboBox *m_mode;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLabel *m_passwordNote;
};

} // namespace quavrel
