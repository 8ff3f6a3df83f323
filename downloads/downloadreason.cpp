// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadreason.h"
#include "strings/uistrings.h"

#include <QWebEngineDownloadRequest>

namespace quavrel {

namespace {

// Takes a plain int rather than the enum so that the numbers the enum leaves out
// (ServerNoRangeReason and the others) can be cases of the same switch. Each case returns one of
// the program's fixed texts, so the caller gets a pointer it need not free.
const char *reasonText(int reason) {
    using R = QWebEngineDownloadRequest;
    switch (reason) {
    case R::FileFailed:
        return ui::FileNotWritten;
    case R::FileAccessDenied:
        return ui::NoWriteAccess;
    case R::FileNoSpace:
        return ui::DiskFull;
    case R::FileNameTooLong:
        return ui::NameTooLong;
    case R::FileTooLarge:
        return ui::FileTooLarge;
    case R::FileVirusInfected:
        return ui::VirusFound;
    case R::FileTransientError:
        return ui::FileBusy;
    case R::FileBlocked:
        return ui::FileBlocked;
    case R::FileSecurityCheckFailed:
        return ui::SecurityCheckFailed;
    case R::FileTooShort:
        return ui::PartialFileShort;
    case R::FileHashMismatch:
        return ui::FileChanged;
    case R::NetworkFailed:
        return ui::NetworkFailed;
    case R::NetworkTimeout:
        return ui::NetworkTimeout;
    case R::NetworkDisconnected:
        return ui::NetworkDisconnected;
    case R::NetworkServerDown:
    // Two engine reasons share one message: the user sees no difference between a server that is
    // down and one that cannot be reached.
    case R::ServerUnreachable:
        return ui::ServerUnreachable;
    case R::NetworkInvalidRequest:
        return ui::InvalidRequest;
    case R::ServerFailed:
        return ui::ServerFailed;
    case ServerNoRangeReason:
        return ui::NoResume;
    case R::ServerBadContent:
        return ui::NoSuchFile;
    case R::ServerUnauthorized:
        return ui::LoginRequired;
    case R::ServerCertProblem:
        return ui::BadCertificate;
    case R::ServerForbidden:
        return ui::ServerRefused;
    case ServerLengthMismatchReason:
        return ui::TransferCut;
    case ServerCrossOriginRedirectReason:
        return ui::RedirectRefused;
    case R::UserCanceled:
        return ui::DownloadCancelled;
    case UserShutdownReason:
        return ui::ProgramEnding;
    // Any number not listed gets the generic text, so no reason ever comes back empty. This
    // includes CrashReason and any number the engine adds later.
    default:
        return ui::DownloadFailed;
    }
}

} // namespace

QString interruptReasonText(int reason) {
    // The texts are byte strings, so they are read as UTF-8 to keep their characters.
    return QString::fromUtf8(reasonText(reason));
}

} // namespace quavrel
