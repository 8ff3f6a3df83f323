// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/savedfile.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <optional>

#include <gio/gio.h>

#include <dlfcn.h>

namespace quavrel {

namespace {

// Looked at afresh, the link itself rather than what it points to; a relative path would
// name a file wherever the program happens to run.
bool isPlainFile(const QFileInfo &info) {
    return info.isAbsolute() && !info.isSymLink() && info.isFile();
}

// GIO, loaded the first time a file goes to the trash rather than with the program: it and
// the libraries it pulls in cost every start, and most runs never delete a file.
struct Gio {
    decltype(&::g_file_new_for_path) newForPath = nullptr;
    decltype(&::g_file_trash) trash = nullptr;
    decltype(&::g_object_unref) unref = nullptr;
};

const Gio *gio() {
    static const std::optional<Gio> loaded = []() -> std::optional<Gio> {
        // Kept loaded: GIO registers types that cannot be unregistered.
        void *handle = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return std::nullopt;
        Gio functions;
        functions.newForPath = reinterpret_cast<decltype(functions.newForPath)>(
            dlsym(handle, "g_file_new_for_path"));
        functions.trash = reinterpret_cast<decltype(functions.trash)>(dlsym(handle, "g_file_trash"));
        // GObject's, found through GIO, which links it.
        functions.unref =
            reinterpret_cast<decltype(functions.unref)>(dlsym(handle, "g_object_unref"));
        if (!functions.newForPath || !functions.trash || !functions.unref)
            return std::nullopt;
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

// The freedesktop trash as GIO keeps it: the home trash, or the one of the file's volume.
// Where neither can be had (GIO missing too) it fails; it never writes where the program
// runs (as Qt 6.4's QFile::moveToTrash does) and never removes the file for good.
bool moveToTrash(const QString &path) {
    const Gio *lib = gio();
    if (!lib)
        return false;
    const QByteArray name = QFile::encodeName(path);
    GFile *file = lib->newForPath(name.constData());
    const bool trashed = lib->trash(file, nullptr, nullptr);
    lib->unref(file);
    return trashed;
}

} // namespace

bool openSavedFile(const QString &path) {
    const QFileInfo info(path);
    constexpr QFile::Permissions Runnable =
        QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (path.isEmpty() || !isPlainFile(info) || (info.permissions() & Runnable))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void showFolderOf(const QString &filePath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

bool deleteSavedFile(const QString &path, qint64 size) {
    const QFileInfo info(path);
    if (path.isEmpty() || !isPlainFile(info) || (size > 0 && info.size() != size))
        return false;
    return moveToTrash(path);
}

} // namespace quavrel
