// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include "settings/settingfields.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringDecoder>

#include <optional>
#include <type_traits>
#include <variant>

namespace quavrel {

namespace {

// Far more than the settings take: a larger file is no settings file, and is not read whole.
constexpr qint64 MostFileBytes = 64 * 1024;
// Longer than any path or template the system takes.
constexpr qsizetype MostTextLength = 4096;
// Less room than this on the disk makes a failed save the disk's fault.
constexpr qint64 FullDiskBytes = 64 * 1024;

// An INI file gives every value it holds in words as text; anything else ("@Rect(…)", a list
// made by a comma) was never written here.
std::optional<QString> textAt(const QSettings &file, const QString &key) {
    const QVariant value = file.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = value.toString();
    if (text.size() > MostTextLength)
        return std::nullopt;
    return text;
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<bool> flagAt(const QSettings &file, const QString &key) {
    const std::optional<QString> text = textAt(file, key);
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

std::optional<int> numberAt(const QSettings &file, const QString &key) {
    const std::optional<QString> text = textAt(file, key);
    bool ok = false;
    const int number = text ? text->toInt(&ok) : 0;
    return ok ? std::optional<int>(number) : std::nullopt;
}

// A setting as the file holds it.
QString textOf(const Settings &settings, const SettingField &field) {
    return std::visit(
        [&settings](auto member) -> QString {
            const auto &value = settings.*member;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>)
                return flagText(value);
            else if constexpr (std::is_same_v<Value, int>)
                return QString::number(value);
            else
                return value;
        },
        field.member);
}

bool usableFolder(const QString &folder) {
    return QDir::isAbsolutePath(folder) && !folder.contains(QChar(u'\0'));
}

bool validUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

QByteArray bytesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(MostFileBytes + 1) : QByteArray();
}

// Why a file could not be written in `folder` or the nearest folder above it that is there.
QString writeFailure(QString folder) {
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath() && !folder.isEmpty())
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo disk(folder);
    if (disk.isValid() && !disk.isReadOnly() && disk.bytesAvailable() < FullDiskBytes)
        return utf8(ui::DiskFull);
    return utf8(ui::NoWriteAccess);
}

} // namespace

QString Settings::defaultDownloadFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

SettingsStore::SettingsStore(const QString &filePath, const QStringList &knownRates,
                             TemplateRefusal templateRefusal)
    : m_path(filePath)
    , m_knownRates(knownRates)
    , m_templateRefusal(std::move(templateRefusal)) {}

QString SettingsStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quavrel/quavrel.conf");
}

Settings SettingsStore::load() {
    m_problem.clear();
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return {};
    // Only a plain file is read: a pipe or a device could block or never end.
    QFile file(m_path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_problem = utf8(ui::SettingsUnreadable).arg(m_path);
        return {};
    }
    const QByteArray bytes = file.read(MostFileBytes + 1);
    if (bytes.size() > MostFileBytes || bytes.contains('\0') || !validUtf8(bytes)) {
        m_problem = utf8(ui::SettingsMalformed).arg(m_path);
        return {};
    }
    const QSettings settings(m_path, QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        m_problem = utf8(ui::SettingsUnreadable).arg(m_path);
        return {};
    case QSettings::FormatError:
        m_problem = utf8(ui::SettingsMalformed).arg(m_path);
        return {};
    }

    Settings loaded;
    for (const SettingField &field : SettingFields)
        readField(settings, field, loaded);
    readProxySettings(settings, loaded.proxy);
    return loaded;
}

// Each key alone: one that is missing, of the wrong kind or out of range keeps its default.
void SettingsStore::readField(const QSettings &file, const SettingField &field,
                              Settings &settings) const {
    const QString key = QString::fromLatin1(field.key);
    switch (field.kind) {
    case SettingField::Kind::Folder:
        if (const auto folder = textAt(file, key); folder && usableFolder(*folder))
            settings.*std::get<QString Settings::*>(field.member) = QDir::cleanPath(*folder);
        break;
    case SettingField::Kind::Template:
        if (const auto templ = textAt(file, key);
            templ &&
            (templ->isEmpty() || (m_templateRefusal && m_templateRefusal(*templ).isEmpty())))
            settings.*std::get<QString Settings::*>(field.member) = *templ;
        break;
    case SettingField::Kind::Rate:
        if (const auto rate = textAt(file, key); rate && m_knownRates.contains(*rate))
            settings.*std::get<QString Settings::*>(field.member) = *rate;
        break;
    case SettingField::Kind::Flag:
        if (const auto flag = flagAt(file, key))
            settings.*std::get<bool Settings::*>(field.member) = *flag;
        break;
    case SettingField::Kind::Count:
        if (const auto count = numberAt(file, key);
            count && *count >= field.fewest && *count <= field.most)
            settings.*std::get<int Settings::*>(field.member) = *count;
        break;
    }
}

bool SettingsStore::save(const Settings &settings, QString *why) {
    QSettings file(m_path, QSettings::IniFormat);
    // QSettings keeps a read's FormatError after a good write, and then hides a failed one; a
    // file it wrote differs from one it could not read, so the bytes tell instead.
    const bool wasMalformed = file.status() == QSettings::FormatError;
    const QByteArray before = wasMalformed ? bytesOf(m_path) : QByteArray();
    // Nothing of an old file stays but what is set here. Everything goes in as text, as it is
    // read back from the file: QSettings hands a later reader in this process what was set.
    file.clear();
    for (const SettingField &field : SettingFields)
        file.setValue(QString::fromLatin1(field.key), textOf(settings, field));
    writeProxySettings(file, settings.proxy);
    file.sync();
    const bool saved =
        file.status() == QSettings::NoError ||
        (wasMalformed && file.status() == QSettings::FormatError && bytesOf(m_path) != before);
    if (!saved && why)
        *why =
            utf8(ui::SettingsNotSaved).arg(m_path, writeFailure(QFileInfo(m_path).absolutePath()));
    return saved;
}

} // namespace quavrel
