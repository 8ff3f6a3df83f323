/*
 * Turns the interrupt reason of a failed download into a short Chinese message for the user.
 * Several engine reasons share one message, such as the two file-write failures and the two
 * unreachable-server cases. Any reason not listed here falls back to the engine's own description
 * from interruptReasonString().
 */
#include "platform/downloadreason.h"

#include <QWebEngineDownloadRequest>

namespace quavrel {

QString downloadFailureReason(const QWebEngineDownloadRequest *request) {
    using R = QWebEngineDownloadRequest;
    switch (request->interruptReason()) {
    case R::FileAccessDenied:
        return QStringLiteral("没有写入权限");
    case R::FileNoSpace:
        return QStringLiteral("磁盘空间不足");
    case R::FileNameTooLong:
        return QStringLiteral("文件名过长");
    case R::FileTooLarge:
        return QStringLiteral("文件过大");
    case R::FileFailed:
    case R::FileTransientError:
        return QStringLiteral("无法写入文件");
    case R::NetworkFailed:
        return QStringLiteral("网络错误");
    case R::NetworkTimeout:
        return QStringLiteral("网络超时");
    case R::NetworkDisconnected:
        return QStringLiteral("网络连接中断");
    case R::NetworkServerDown:
    case R::ServerUnreachable:
        return QStringLiteral("无法连接服务器");
    case R::ServerBadContent:
        return QStringLiteral("服务器上没有该文件");
    case R::ServerUnauthorized:
    case R::ServerForbidden:
        return QStringLiteral("服务器拒绝访问");
    case R::ServerFailed:
        return QStringLiteral("服务器出错");
    // Reasons with no message of their own, such as a cancel by the user or a crash, keep the
    // engine's wording rather than showing an empty text.
    default:
        return request->interruptReasonString();
    }
}

} // namespace quavrel
