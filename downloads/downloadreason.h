#pragma once

#include <QString>

class QWebEngineDownloadRequest;

namespace quavrel {

// Why the browser gave up a download, in the words of the program's windows.
QString downloadFailureReason(const QWebEngineDownloadRequest *request);

} // namespace quavrel
