// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// Why songs failed, as the downloads window groups them: the one place where each failure
// text the program gives (and the library keeps) is put in a group.
enum class FailureGroup {
    Preview,       // "试听片段": a preview clip, not the song
    NotAudio,      // "不是音频文件"
    ServerRefused, // "服务器拒绝": the server or the service would not give the file
    Network,       // "网络中断": the transfer broke off or never reached the server
    BelowQuality,  // "低于所选品质"
    LocalFile,     // the file could not be written here
    Other,
};
inline constexpr int FailureGroupCount = int(FailureGroup::Other) + 1;

// The group of a failure's text as shown (Download::failureReason(), DownloadRecord::reason).
FailureGroup failureGroup(const QString &reason);
// The group's name, for the user.
QString failureGroupName(FailureGroup group);

} // namespace quavrel
