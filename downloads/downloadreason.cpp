#include "downloads/downloadreason.h"
#include "strings/uistrings.h"

#include <QWebEngineDownloadRequest>

namespace quavrel {

QString downloadFailureReason(const QWebEngineDownloadRequest *request) {
    using R = QWebEngineDownloadRequest;
    // The engine's "the server sent less than it announced", which Qt's enumeration lacks
    // (and names wrongly).
    constexpr int ContentLengthMismatch = 38;
    if (int(request->interruptReason()) == ContentLengthMismatch)
        return QString::fromUtf8(ui::NetworkDisconnected);
    switch (request->interruptReason()) {
    case R::FileAccessDenied:
        return QString::fromUtf8(ui::NoWriteAccess);
    case R::FileNoSpace:
        return QString::fromUtf8(ui::DiskFull);
    case R::FileNameTooLong:
        return QString::fromUtf8(ui::NameTooLong);
    case R::FileTooLarge:
        return QString::fromUtf8(ui::FileTooLarge);
    case R::FileFailed:
    case R::FileTransientError:
        return QString::fromUtf8(ui::FileNotWritten);
    case R::NetworkFailed:
        return QString::fromUtf8(ui::NetworkFailed);
    case R::NetworkTimeout:
        return QString::fromUtf8(ui::NetworkTimeout);
    case R::NetworkDisconnected:
        return QString::fromUtf8(ui::NetworkDisconnected);
    case R::NetworkServerDown:
    case R::ServerUnreachable:
        return QString::fromUtf8(ui::ServerUnreachable);
    case R::ServerBadContent:
        return QString::fromUtf8(ui::NoSuchFile);
    case R::ServerUnauthorized:
    case R::ServerForbidden:
        return QString::fromUtf8(ui::ServerRefused);
    case R::ServerFailed:
        return QString::fromUtf8(ui::ServerFailed);
    default:
        return request->interruptReasonString();
    }
}

} // namespace quavrel
