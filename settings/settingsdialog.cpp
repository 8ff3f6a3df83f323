// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settingsdialog.h"

#include "settings/downloadfolderrefusal.h"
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

namespace quavrel {

namespace {

// A label that shows its text as it is: a path or a template is never markup.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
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
    m_chooseFolder = [this](const QString &folder) {
        return QFileDialog::getExistingDirectory(this, utf8(ui::ChooseFolderCaption), folder);
    };

    auto *form = new QFormLayout;

    m_folder = new QLineEdit(current.downloadFolder, this);
    m_folder->setReadOnly(true);
    m_chooseButton = new QPushButton(utf8(ui::ChooseFolder), this);
    connect(m_chooseButton, &QPushButton::clicked, this, &SettingsDialog::chooseFolder);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_chooseButton);
    form->addRow(plainLabel(utf8(ui::DownloadFolderLabel), this), folderRow);

    m_template = new QLineEdit(current.nameTemplate, this);
    m_template->setPlaceholderText(utf8(ui::NameTemplateDefault));
    form->addRow(plainLabel(utf8(ui::NameTemplateLabel), this), m_template);
    form->addRow(QString(), plainLabel(utf8(ui::NameTemplateHint), this));

    m_albumFolders = new QCheckBox(utf8(ui::AlbumFolderOption), this);
    m_albumFolders->setChecked(current.albumFolders);
    form->addRow(QString(), m_albumFolders);

    m_startRate = new QComboBox(this);
    for (const auto &[caption, value] : rateChoices)
        m_startRate->addItem(caption, value);
    m_startRate->setCurrentIndex(qMax(0, m_startRate->findData(current.startRate)));
    form->addRow(plainLabel(utf8(ui::StartRateLabel), this), m_startRate);

    m_fallback = new QCheckBox(utf8(ui::FallBackToLower), this);
    m_fallback->setChecked(current.fallback);
    form->addRow(QString(), m_fallback);

    m_transfers = new QSpinBox(this);
    m_transfers->setRange(Settings::FewestTransfers, Settings::MostTransfers);
    m_transfers->setValue(current.transfers);
    form->addRow(plainLabel(utf8(ui::TransfersLabel), this), m_transfers);

    m_notifySongs = new QCheckBox(utf8(ui::NotifySongsOption), this);
    m_notifySongs->setChecked(current.notifySongs);
    form->addRow(QString(), m_notifySongs);

    m_replaceOnUpgrade = new QCheckBox(utf8(ui::ReplaceOnUpgradeOption), this);
    m_replaceOnUpgrade->setChecked(current.replaceOnUpgrade);
    form->addRow(QString(), m_replaceOnUpgrade);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

Settings SettingsDialog::settings() const {
    Settings edited = m_current;
    edited.downloadFolder = m_folder->text();
    edited.nameTemplate = m_template->text();
    edited.albumFolders = m_albumFolders->isChecked();
    if (m_startRate->count() > 0)
        edited.startRate = m_startRate->currentData().toString();
    edited.fallback = m_fallback->isChecked();
    edited.transfers = m_transfers->value();
    edited.notifySongs = m_notifySongs->isChecked();
    edited.replaceOnUpgrade = m_replaceOnUpgrade->isChecked();
    return edited;
}

void SettingsDialog::chooseFolder() {
    const QString chosen = m_chooseFolder ? m_chooseFolder(m_folder->text()) : QString();
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

void SettingsDialog::accept() {
    if (const QString why = downloadFolderRefusal(m_folder->text()); !why.isEmpty()) {
        m_folder->setText(m_current.downloadFolder);
        refuse(why);
        return;
    }
    const QString templ = m_template->text();
    if (!templ.isEmpty()) {
        const QString why = m_templateRefusal ? m_templateRefusal(templ) : QString();
        if (!why.isEmpty()) {
            m_template->setText(m_current.nameTemplate);
            refuse(why);
            return;
        }
    }
    QDialog::accept();
}

void SettingsDialog::refuse(const QString &why) {
    // As QMessageBox::warning, but a path or a template in the text is never taken for markup.
    QMessageBox box(QMessageBox::Warning, utf8(ui::SettingsRefused), why, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace quavrel
