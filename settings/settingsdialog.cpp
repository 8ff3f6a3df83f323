// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settingsdialog.h"

#include "settings/downloadfolderrefusal.h"
#include "settings/plainlabel.h"
#include "settings/proxyeditor.h"
#include "settings/settingfields.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <variant>

namespace quavrel {

namespace {


// Only for fields whose member is a QString (Folder, Template, Rate); any other would make
// std::get throw bad_variant_access.
const QString &textField(const Settings &settings, const SettingField &field) {
    return settings.*std::get<QString Settings::*>(field.member);
}

} // namespace

SettingsDialog::SettingsDialog(const Settings &current,
                               const QList<std::pair<QString, QString>> &rateChoices,
                               std::function<QString(const QString &)> templateRefusal,
                               QWidget *parent)
    : QDialog(parent)
    , m_current(current)
    , m_templateRefusal(std::move(templateRefusal)) {
    setWindowTitle(utf8(ui::SettingsCaption));
    // The folder chooser is kept as a function that chooseFolder() calls with the line's text as
    // the starting folder.
    m_chooseFolder = [this](const QString &folder) {
        return QFileDialog::getExistingDirectory(this, utf8(ui::ChooseFolderCaption), folder);
    };

    auto *form = new QFormLayout;
    // One editor per field in SettingFields order, so m_editors[i] belongs to SettingFields[i];
    // settings() and accept() pair them by that index.
    for (const SettingField &field : SettingFields)
        m_editors.append(makeEditor(field, rateChoices, form));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accepted goes to this class's accept(), which judges the fields before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    m_proxy = new ProxyEditor(current.proxy, this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_proxy);
    layout->addWidget(buttons);
}

// The editor of `field`, showing its current value, added to `form` with its caption.
QWidget *SettingsDialog::makeEditor(const SettingField &field,
                                    const QList<std::pair<QString, QString>> &rateChoices,
                                    QFormLayout *form) {
    const QString caption = utf8(field.caption);
    switch (field.kind) {
    case SettingField::Kind::Folder: {
        // Read-only: the line changes only through chooseFolder(), yet it is still returned as the
        // editor that settings() and accept() read.
        m_folder = new QLineEdit(textField(m_current, field), this);
        m_folder->setReadOnly(true);
        m_chooseButton = new QPushButton(utf8(ui::ChooseFolder), this);
        connect(m_chooseButton, &QPushButton::clicked, this, &SettingsDialog::chooseFolder);
        auto *folderRow = new QHBoxLayout;
        folderRow->addWidget(m_folder, 1);
        folderRow->addWidget(m_chooseButton);
        form->addRow(plainLabel(caption, this), folderRow);
        return m_folder;
    }
    case SettingField::Kind::Template:
        m_template = new QLineEdit(textField(m_current, field), this);
        // The placeholder shows while the line is empty, which settings() keeps as empty, the
        // built-in template.
        m_template->setPlaceholderText(utf8(ui::NameTemplateDefault));
        form->addRow(plainLabel(caption, this), m_template);
        form->addRow(QString(), plainLabel(utf8(ui::NameTemplateHint), this));
        return m_template;
    case SettingField::Kind::Rate:
        m_startRate = new QComboBox(this);
        // Each item shows the quality's caption and carries its service value, which settings()
        // reads back; a current value not offered selects the first item.
        for (const auto &[rateCaption, value] : rateChoices)
            m_startRate->addItem(rateCaption, value);
        m_startRate->setCurrentIndex(qMax(0, m_startRate->findData(textField(m_current, field))));
        form->addRow(plainLabel(caption, this), m_startRate);
        return m_startRate;
    case SettingField::Kind::Flag: {
        // The box carries the caption itself, so its row has no label.
        auto *box = new QCheckBox(caption, this);
        box->setChecked(m_current.*std::get<bool Settings::*>(field.member));
        form->addRow(QString(), box);
        return box;
    }
    case SettingField::Kind::Count: {
        auto *box = new QSpinBox(this);
        box->setRange(field.fewest, field.most);
        const auto member = std::get<int Settings::*>(field.member);
        box->setValue(m_current.*member);
        (member == &Settings::transfers ? m_transfers : m_requestsPerMinute) = box;
        form->addRow(plainLabel(caption, this), box);
        return box;
    }
    }
    return nullptr;
}

Settings SettingsDialog::settings() const {
    // Starting from m_current keeps what no editor shows unchanged; each editor is cast to the
    // type makeEditor() made for its kind.
    Settings edited = m_current;
    for (qsizetype i = 0; i < m_editors.size(); ++i) {
        const SettingField &field = SettingFields[i];
        QWidget *editor = m_editors.at(i);
        switch (field.kind) {
        case SettingField::Kind::Folder:
        case SettingField::Kind::Template:
            // The text is taken as the line holds it, with no trimming or cleaning.
            edited.*std::get<QString Settings::*>(field.member) =
                static_cast<QLineEdit *>(editor)->text();
            break;
        case SettingField::Kind::Rate:
            // With no qualities to offer, the setting stays as it was.
            if (auto *box = static_cast<QComboBox *>(editor); box->count() > 0)
                edited.*std::get<QString Settings::*>(field.member) = box->currentData().toString();
            break;
        case SettingField::Kind::Flag:
            edited.*std::get<bool Settings::*>(field.member) =
                static_cast<QCheckBox *>(editor)->isChecked();
            break;
        case SettingField::Kind::Count:
            edited.*std::get<int Settings::*>(field.member) =
                static_cast<QSpinBox *>(editor)->value();
            break;
        }
    }
    edited.proxy = m_proxy->proxy();
    return edited;
}

void SettingsDialog::chooseFolder() {
    const QString chosen = m_chooseFolder ? m_chooseFolder(m_folder->text()) : QString();
    // An empty result, as from a cancelled chooser, leaves the line as it was.
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

// The fields are judged in the window's order, and the first refused gets back its value.
void SettingsDialog::accept() {
    // Only the folder and template lines are judged here; checking the folder can make it on disk,
    // since downloadFolderRefusal() creates a missing one.
    for (qsizetype i = 0; i < m_editors.size(); ++i) {
        const SettingField &field = SettingFields[i];
        if (field.kind != SettingField::Kind::Folder && field.kind != SettingField::Kind::Template)
            continue;
        auto *edit = static_cast<QLineEdit *>(m_editors.at(i));
        if (const QString why = refusal(field, edit->text()); !why.isEmpty()) {
            // Example: a chosen folder where no file can be made is refused: its line goes back to
            // m_current's folder, the warning shows, and the window stays open.
            edit->setText(textField(m_current, field));
            refuse(why);
            return;
        }
    }
    // The proxy is judged only after every line passes, and a refused proxy keeps what the user
    // typed.
    if (const QString why = m_proxy->refusal(); !why.isEmpty()) {
        refuse(why);
        return;
    }
    // Closes the window with Accepted only when nothing was refused.
    QDialog::accept();
}

QString SettingsDialog::refusal(const SettingField &field, const QString &text) const {
    if (field.kind == SettingField::Kind::Folder)
        return downloadFolderRefusal(text);
    // An empty template means the built-in one and passes, as does any template when no judge was
    // given.
    if (text.isEmpty() || !m_templateRefusal)
        return {};
    return m_templateRefusal(text);
}

void SettingsDialog::refuse(const QString &why) {
    // As QMessageBox::warning, but a path or a template in the text is never taken for markup.
    QMessageBox box(QMessageBox::Warning, utf8(ui::SettingsRefused), why, QMessageBox::Ok, this);
    // exec() blocks until the user closes the box.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace quavrel
