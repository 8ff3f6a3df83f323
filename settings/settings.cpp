// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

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

namespace quavrel {

namespace {

// Far more than the settings take: a larger file is no settings file, and is not read whole.
constexpr qint64 MostFileBytes = 64 * 1024;
// Longer than any path or template the system takes.
constexpr qsizetype MostTextLength = 4096;
// Less room than this on the disk makes a failed save the disk's fault.
constexpr qint64 FullDiskBytes = 64 * 1024;

const QString FolderKey = QStringLiteral("downloads/folder");
const QString TemplateKey = QStringLiteral("downloads/nameTemplate");
const QString AlbumFoldersKey = QStringLiteral("downloads/albumFolders");
const QString StartRateKey = QStringLiteral("downloads/startRate");
const QString FallbackKey = QStringLiteral("downloads/fallback");
const QString TransfersKey = QStringLiteral("downloads/transfers");
const QString NotifySongsKey = QStringLiteral("notifications/eachSong");
const QString ReplaceOnUpgradeKey = QStringLiteral("downloads/replaceOnUpgrade");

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
    if (const auto folder = textAt(settings, FolderKey); folder && usableFolder(*folder))
        loaded.downloadFolder = QDir::cleanPath(*folder);
    if (const auto templ = textAt(settings, TemplateKey);
        templ && (templ->isEmpty() || (m_templateRefusal && m_templateRefusal(*templ).isEmpty())))
        loaded.nameTemplate = *templ;
    if (const auto rate = textAt(settings, StartRateKey); rate && m_knownRates.contains(*rate))
        loaded.startRate = *rate;
    if (const auto transfers = numberAt(settings, TransfersKey);
        transfers && *transfers >= Settings::FewestTransfers &&
        *transfers <= Settings::MostTransfers)
        loaded.transfers = *transfers;
    loaded.albumFolders = flagAt(settings, AlbumFoldersKey).value_or(loaded.albumFolders);
    loaded.fallback = flagAt(settings, FallbackKey).value_or(loaded.fallback);
    loaded.notifySongs = flagAt(settings, NotifySongsKey).value_or(loaded.notifySongs);
    loaded.replaceOnUpgrade =
        flagAt(settings, ReplaceOnUpgradeKey).value_or(loaded.replaceOnUpgrade);
    return loaded;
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
    file.setValue(FolderKey, settings.downloadFolder);
    file.setValue(TemplateKey, settings.nameTemplate);
    file.setValue(AlbumFoldersKey, flagText(settings.albumFolders));
    file.setValue(StartRateKey, settings.startRate);
    file.setValue(FallbackKey, flagText(settings.fallback));
    file.setValue(TransfersKey, QString::number(settings.transfers));
    file.setValue(NotifySongsKey, flagText(settings.notifySongs));
    file.setValue(ReplaceOnUpgradeKey, flagText(settings.replaceOnUpgrade));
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
