// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/settings.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quavrel {

class ProxyEditor;
struct SettingField;

// The "设置" window: the user edits a copy of the settings. OK keeps them only when the
// download folder can take songs (made when missing) and the naming template can name them;
// otherwise a warning says why and the field gets back the value it had.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Asks for a folder, starting at `current`; empty when the user gave none.
    using FolderChooser = std::function<QString(const QString &current)>;

    // `rateChoices` are the starting qualities offered, best first, as (caption, service value);
    // `templateRefusal` judges a naming template (songNameTemplateRefusal()). An empty template
    // stands for the built-in one and is not judged.
    SettingsDialog(const Settings &current, const QList<std::pair<QString, QString>> &rateChoices,
                   std::function<QString(const QString &)> templateRefusal,
                   QWidget *parent = nullptr);

    // What the fields hold now.
    Settings settings() const;

    // QFileDialog::getExistingDirectory unless set.
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void accept() override;

    QLineEdit *folderEdit() const { return m_folder; }
    QPushButton *chooseFolderButton() const { return m_chooseButton; }
    QLineEdit *templateEdit() const { return m_template; }
    QComboBox *startRateBox() const { return m_startRate; }
    QSpinBox *transfersBox() const { return m_transfers; }
    ProxyEditor *proxyEditor() const { return m_proxy; }
    QSpinBox *requestsPerMinuteBox() const { return m_requestsPerMinute; }

private:
    QWidget *makeEditor(const SettingField &field,
                        const QList<std::pair<QString, QString>> &rateChoices,
                        QFormLayout *form);
    void chooseFolder();
    // Why the folder or naming template `text` cannot be kept, empty when it can; an empty
    // template stands for the built-in one.
    QString refusal(const SettingField &field, const QString &text) const;
    void refuse(const QString &why);

    Settings m_current;
    std::function<QString(const QString &)> m_templateRefusal;
    FolderChooser m_chooseFolder;
    // One editor for each of SettingFields, in its order.
    QList<QWidget *> m_editors;
    QLineEdit *m_folder = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QLineEdit *m_template = nullptr;
    QComboBox *m_startRate = nullptr;
    QSpinBox *m_transfers = nullptr;
    ProxyEditor *m_proxy = nullptr;
    QSpinBox *m_requestsPerMinute = nullptr;
};

} // namespace quavrel
