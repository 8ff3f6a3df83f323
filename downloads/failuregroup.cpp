// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/failuregroup.h"

#include "strings/uistrings.h"

namespace quavrel {

namespace {

// Pairs one whole failure text with its group. A reason belongs to the group only when it equals
// the text exactly, after trimming.
struct Member {
    const char *text;
    FailureGroup group;
};

// Whole texts; the texts with a value in them are matched by their start, below.
constexpr Member Members[] = {
    {ui::NotAudio, FailureGroup::NotAudio},
    {ui::FileUnreadable, FailureGroup::NotAudio},

    {ui::ServerRefused, FailureGroup::ServerRefused},
    {ui::LoginRequired, FailureGroup::ServerRefused},
    {ui::NoSuchFile, FailureGroup::ServerRefused},
    {ui::ServerFailed, FailureGroup::ServerRefused},
    {ui::InvalidRequest, FailureGroup::ServerRefused},
    {ui::BadCertificate, FailureGroup::ServerRefused},
    {ui::RedirectRefused, FailureGroup::ServerRefused},
    {ui::NoResume, FailureGroup::ServerRefused},
    {ui::RateUnavailable, FailureGroup::ServerRefused},
    {ui::NoDownloadAddress, FailureGroup::ServerRefused},
    {ui::ServiceBusy, FailureGroup::ServerRefused},

    {ui::NetworkFailed, FailureGroup::Network},
    {ui::NetworkTimeout, FailureGroup::Network},
    {ui::NetworkDisconnected, FailureGroup::Network},
    {ui::ServerUnreachable, FailureGroup::Network},
    {ui::ServiceUnreachable, FailureGroup::Network},
    {ui::Stalled, FailureGroup::Network},
    {ui::TransferCut, FailureGroup::Network},
    {ui::FileIncomplete, FailureGroup::Network},
    {ui::PartialFileShort, FailureGroup::Network},
    {ui::FileChanged, FailureGroup::Network},
    {ui::Interrupted, FailureGroup::Network},

    {ui::FolderNotCreated, FailureGroup::LocalFile},
    {ui::FileNotSaved, FailureGroup::LocalFile},
    {ui::NoWriteAccess, FailureGroup::LocalFile},
    {ui::DiskFull, FailureGroup::LocalFile},
    {ui::NameTooLong, FailureGroup::LocalFile},
    {ui::FileTooLarge, FailureGroup::LocalFile},
    {ui::FileNotWritten, FailureGroup::LocalFile},
    {ui::FileBusy, FailureGroup::LocalFile},
    {ui::VirusFound, FailureGroup::LocalFile},
    {ui::FileBlocked, FailureGroup::LocalFile},
    {ui::SecurityCheckFailed, FailureGroup::LocalFile},
};

// The fixed start of a text with a value: what comes before its "%1".
QString startOf(const char *text) {
    // If the text has no "%1", indexOf gives -1 and left(-1) returns the whole text, so the whole
    // text becomes the prefix. With "%1" in it, "A%1B" gives "A".
    const QString whole = QString::fromUtf8(text);
    return whole.left(whole.indexOf(QLatin1String("%1")));
}

} // namespace

FailureGroup failureGroup(const QString &reason) {
    // Trimming lets a reason with stray spaces or a trailing newline still equal its member text.
    const QString text = reason.trimmed();
    // The order of the checks decides ties. Exact texts come first, then the quality prefix, then
    // the preview word. A reason that equals a listed text therefore never reaches the preview
    // check, even if it contains that word.
    for (const Member &member : Members) {
        if (text == QString::fromUtf8(member.text))
            return member.group;
    }
    // Only the part before the value has to match, so any filled-in value lands in BelowQuality.
    if (text.startsWith(startOf(ui::BelowChosenQuality)))
        return FailureGroup::BelowQuality;
    // No check of the program's says so yet; a text that names one is taken at its word.
    if (text.contains(QString::fromUtf8(ui::PreviewWord)))
        return FailureGroup::Preview;
    // Whatever matches nothing falls here, an empty reason included.
    return FailureGroup::Other;
}

QString failureGroupName(FailureGroup group) {
    // Other breaks out to the shared return below. That return also names any value outside the
    // listed enumerators.
    switch (group) {
    case FailureGroup::Preview:
        return QString::fromUtf8(ui::PreviewGroup);
    case FailureGroup::NotAudio:
        return QString::fromUtf8(ui::NotAudioGroup);
    case FailureGroup::ServerRefused:
        return QString::fromUtf8(ui::ServerRefusedGroup);
    case FailureGroup::Network:
        return QString::fromUtf8(ui::NetworkGroup);
    case FailureGroup::BelowQuality:
        return QString::fromUtf8(ui::BelowQualityGroup);
    case FailureGroup::LocalFile:
        return QString::fromUtf8(ui::LocalFileGroup);
    case FailureGroup::Other:
        break;
    }
    return QString::fromUtf8(ui::OtherGroup);
}

} // namespace quavrel
