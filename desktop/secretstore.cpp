// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/secretstore.h"

#include "desktop/sessionbus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

// Only for libsecret's types and constants: its functions are bound at first use. GLib
// names a member "signals", which Qt's keyword would take away.
#undef signals
#include <libsecret/secret.h>

#include <dlfcn.h>

#include <mutex>

namespace quavrel::secretstore {

namespace {

constexpr const char *ServiceName = "org.freedesktop.secrets";
constexpr const char *LibraryName = "libsecret-1.so.0";

// Pointers into libsecret, filled only by library(). Each has the type of the header's
// declaration, so every call is checked against it.
struct Library {
    decltype(&::secret_password_lookup_sync) lookup = nullptr;
    decltype(&::secret_password_store_sync) store = nullptr;
    decltype(&::secret_password_clear_sync) clear = nullptr;
    decltype(&::secret_password_free) free = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
};

// Bound once, and kept loaded: GLib keeps threads and types of its own once it has started.
const Library *library() {
    static std::once_flag once;
    static Library bound;
    static bool usable = false;
    // call_once binds once even when several worker threads make the first call at the same time.
    // A failed dlopen or a missing symbol leaves usable false for the rest of the process, with no
    // retry.
    std::call_once(once, [] {
        // RTLD_NOW resolves every symbol at load, so an incomplete install fails here instead of
        // at a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
        void *handle = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        bound.lookup = reinterpret_cast<decltype(bound.lookup)>(
            dlsym(handle, "secret_password_lookup_sync"));
        bound.store = reinterpret_cast<decltype(bound.store)>(
            dlsym(handle, "secret_password_store_sync"));
        bound.clear = reinterpret_cast<decltype(bound.clear)>(
            dlsym(handle, "secret_password_clear_sync"));
        bound.free =
            reinterpret_cast<decltype(bound.free)>(dlsym(handle, "secret_password_free"));
        // GLib's own, found among libsecret's dependencies.
        bound.errorFree = reinterpret_cast<decltype(bound.errorFree)>(dlsym(handle, "g_error_free"));
        usable = bound.lookup && bound.store && bound.clear && bound.free && bound.errorFree;
    });
    return usable ? &bound : nullptr;
}

const SecretSchema *schema() {
    // The attribute list ends with a null name, and the trailing zeros fill the struct's remaining
    // fields. Every lookup, store and clear passes all three attributes as strings, with the port
    // in decimal.
    static const SecretSchema proxySchema = {
        "org.quavrel.ProxyPassword",
        SECRET_SCHEMA_NONE,
        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"port", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &proxySchema;
}

// Takes ownership of error: it returns the message and frees the error, or returns an empty string
// when there is none.
QString takeError(const Library &lib, GError *error) {
    if (!error)
        return {};
    const QString message = QString::fromUtf8(error->message);
    lib.errorFree(error);
    return message;
}

} // namespace

bool available() {
    const QDBusConnection bus = desktopSessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A running owner is enough; otherwise the bus daemon is asked which services it can start on
    // demand, and an invalid reply counts as unavailable.
    if (bus.interface()->isServiceRegistered(QString::fromLatin1(ServiceName)))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(
        QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(QString::fromLatin1(ServiceName));
}

std::optional<QString> proxyPassword(const QString &host, int port, const QString &user) {
    const Library *lib = library();
    if (!lib || !available())
        return std::nullopt;
    GError *error = nullptr;
    // The variadic attributes end with nullptr. The temporaries from toUtf8 live to the end of
    // this full expression, so their pointers stay valid through the call.
    char *found = lib->lookup(schema(), nullptr, &error, "host", host.toUtf8().constData(),
                              "port", QByteArray::number(port).constData(), "user",
                              user.toUtf8().constData(), nullptr);
    // The error is freed and dropped, so a failed lookup reads the same as no password kept.
    takeError(*lib, error);
    if (!found)
        return std::nullopt;
    // The string belongs to libsecret; it is copied into a QString first and then released with
    // libsecret's own function.
    QString password = QString::fromUtf8(found);
    lib->free(found);
    return password;
}

bool keepProxyPassword(const QString &host, int port, const QString &user,
                       const QString &password, QString *why) {
    const Library *lib = library();
    if (!lib || !available()) {
        // why names what is missing: the library name when it could not be bound, otherwise the
        // service name.
        if (why)
            *why = QString::fromLatin1(lib ? ServiceName : LibraryName);
        return false;
    }
    const QByteArray hostText = host.toUtf8();
    const QByteArray portText = QByteArray::number(port);
    const QByteArray userText = user.toUtf8();
    GError *error = nullptr;
    bool kept = false;
    if (password.isEmpty()) {
        lib->clear(schema(), nullptr, &error, "host", hostText.constData(), "port",
                   portText.constData(), "user", userText.constData(), nullptr);
        // Only a missing error counts, not clear's return value, so a clear that matches nothing
        // but reports no error still counts as kept.
        kept = !error;
    } else {
        const QByteArray label = "Quavrel proxy " + userText + "@" + hostText + ":" + portText;
        kept = lib->store(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                          password.toUtf8().constData(), nullptr, &error, "host",
                          hostText.constData(), "port", portText.constData(), "user",
                          userText.constData(), nullptr);
    }
    const QString message = takeError(*lib, error);
    // why is written only on failure, and it is empty when the call failed without setting an
    // error.
    if (!kept && why)
        *why = message;
    return kept;
}

} // namespace quavrel::secretstore
