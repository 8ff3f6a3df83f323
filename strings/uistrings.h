// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every text the program shows, in one place and in UTF-8. They are the program's own
// wording: exact, and Chinese whatever the system's language.

namespace quavrel::ui {

// The command line. %1 is the program's name, %2 the music site's host or the argument.
inline constexpr char Help[] = "用法：%1 [选项]\n"
                               "浏览 http://%2/ 上的音乐网站并保存其中的歌曲。\n"
                               "\n"
                               "选项：\n"
                               "  -h, --help     显示此帮助并退出\n"
                               "  -v, --version  显示版本信息并退出\n";
inline constexpr char UnknownOption[] = "%1: 无法识别的选项 '%2'";
inline constexpr char UnexpectedValue[] = "%1: 选项 '%2' 不接受参数";
inline constexpr char ExtraOperand[] = "%1: 多余的参数 '%2'";
inline constexpr char SeeHelp[] = "；请用 '%1 --help' 查看用法";

// Start-up. %1 is the path of a missing translation catalogue.
inline constexpr char TranslationMissing[] = "quavrel: 找不到 Qt 的中文翻译 %1，部分文字将是英文";
inline constexpr char MainWindowNotCreated[] =
    "无法创建主窗口。(The main window could not be created.)";
// %1 is the loader's reason.
inline constexpr char HttpLibraryMissing[] =
    "无法加载网络库 libcurl，程序将退出。\n%1";

// MainWindow.
inline constexpr char MainWindowCaption[] = "Quavrel";

// QualityWindow.
inline constexpr char QualityWindowCaption[] = "再Quavrel";
inline constexpr char QualityGroup[] = "下载";
inline constexpr char Lossless[] = "无损品质";
inline constexpr char SuperHigh[] = "超高品质";
inline constexpr char High[] = "高品质";
inline constexpr char Normal[] = "普通品质";
inline constexpr char DownloadButton[] = "下载";
inline constexpr char CancelButton[] = "取消";

// The download action's message boxes.
inline constexpr char FailureTitle[] = "失败";
inline constexpr char RateUnavailable[] = "官方未提供该码率下载，请选择另一码率下载！";
inline constexpr char ServiceUnreachable[] = "无法连接下载服务，请稍后再试！";
inline constexpr char NoDownloadAddress[] = "下载服务未返回有效的下载地址！";
inline constexpr char ProxyUnreachable[] = "无法连接代理服务器，请检查代理设置！";
inline constexpr char ProxyLoginRefused[] = "代理服务器拒绝了登录，请检查代理的用户名和密码！";
inline constexpr char ServiceBusy[] = "下载服务繁忙，请稍后再试！";

// The browser's right-click menu.
inline constexpr char DownloadPageSongs[] = "下载本页歌曲…";
inline constexpr char DownloadThisSong[] = "下载这首歌…";

// The batch window. %1 and %2: songs done and songs in the batch; %1 of a started song:
// the quality it is saved at.
inline constexpr char BatchCaption[] = "批量下载";
inline constexpr char BatchSongColumn[] = "歌曲";
inline constexpr char BatchStateColumn[] = "状态";
inline constexpr char SelectAll[] = "全选";
inline constexpr char SelectNone[] = "全不选";
inline constexpr char BatchQualityGroup[] = "品质";
inline constexpr char FallBackToLower[] = "无此品质时自动改用较低品质";
inline constexpr char StopBatch[] = "停止";
inline constexpr char CloseBatch[] = "关闭";
inline constexpr char BatchProgress[] = "已完成 %1 / %2";
inline constexpr char SongWaiting[] = "等待中";
inline constexpr char SongAsking[] = "询问中";
inline constexpr char SongStarted[] = "已开始下载（%1）";
// A song of the batch saved: the rate it was asked at, the quality that arrived, and what is
// less than asked.
inline constexpr char SongSaved[] = "已完成（%1）：%2";
inline constexpr char SongSavedWarning[] = "（%1）";
inline constexpr char SongUnavailable[] = "无此品质";
inline constexpr char SongStopped[] = "已停止";
// The service asked the batch to wait; %1 is the time left as m:ss.
inline constexpr char ServerAsksToWait[] = "服务器要求稍候，%1 后继续";

// The downloads window.
inline constexpr char DownloadsCaption[] = "下载";
inline constexpr char CancelDownload[] = "取消";
inline constexpr char OpenFolder[] = "打开文件夹";
// Earlier downloads, from the library, under this run's. %1 of the file questions: its path.
inline constexpr char OpenFile[] = "打开";
inline constexpr char ShowInFolder[] = "在文件夹中显示";
inline constexpr char RemoveFromList[] = "从列表中删除";
inline constexpr char DeleteSavedFile[] = "删除文件";
// Opens the window that draws a saved lossless song's averaged spectrum.
inline constexpr char ShowSpectrum[] = "频谱…";
inline constexpr char FileGone[] = "文件已不存在";
inline constexpr char Interrupted[] = "已中断";
inline constexpr char DeleteFileQuestion[] = "确定要删除文件 %1 吗？";
inline constexpr char FileNotDeleted[] = "无法将文件 %1 移到回收站，文件未删除";
inline constexpr char FilterPlaceholder[] = "搜索标题、歌手或专辑";
inline constexpr char ClearFinished[] = "清除已完成";
inline constexpr char DownloadSettings[] = "设置…";
// Songs of album batches a run ended without saving (%1: how many), offered at the next start.
inline constexpr char UnfinishedLeft[] = "上次有 %1 首歌曲未完成";
inline constexpr char ContinueUnfinished[] = "继续";
inline constexpr char AbandonUnfinished[] = "放弃";
inline constexpr char UnknownSize[] = "未知大小";
inline constexpr char PauseDownload[] = "暂停";
inline constexpr char ContinueDownload[] = "继续";
inline constexpr char RetryDownload[] = "重试";
inline constexpr char Queued[] = "排队中";
inline constexpr char Running[] = "下载中";
inline constexpr char Reconnecting[] = "重新连接…";
inline constexpr char Paused[] = "已暂停";
inline constexpr char Completed[] = "已完成";
inline constexpr char FailedBecause[] = "失败："; // followed by a reason below
inline constexpr char Cancelled[] = "已取消";
inline constexpr char Checking[] = "检查文件…";
// What a saved song turned out to be. %1 is the codec, then the sample rate in kHz, the bit
// depth or the bitrate, and the length as m:ss.
inline constexpr char LosslessQuality[] = "%1 · %2 kHz · %3 bit · %4";
inline constexpr char LosslessQualityNoDepth[] = "%1 · %2 kHz · %3";
inline constexpr char LossyQuality[] = "%1 · %2 kbps · %3";
// Added to a lossless file's quality when its spectrum stops where a lossy encoder cuts; %1 is
// the cut-off in kHz.
inline constexpr char SuspectedTranscode[] = "疑似有损转码（频谱止于 %1 kHz）";
// %1 is what arrived, as LossyBrief: codec and bitrate.
inline constexpr char BelowChosenQuality[] = "低于所选品质：%1";
inline constexpr char LossyBrief[] = "%1 %2 kbps";
// A song saved again to better a file, when the old file stays beside it: why.
inline constexpr char UpgradeNotBetter[] = "未替换原有文件：新文件品质不高于原有文件";
inline constexpr char UpgradeOtherLength[] = "未替换原有文件：时长不同，可能不是同一首歌";
inline constexpr char OldFileUnread[] = "未替换原有文件：无法读取原有文件的品质";
inline constexpr char OldFileNotTrashed[] = "未替换原有文件：未能将原有文件移到回收站";

// Desktop notifications. The batch's: %1 songs saved, %2 in the batch, %3 failed; a song's:
// %1 is its file name. The action opens the downloads window.
inline constexpr char BatchFinishedNotice[] = "已完成 %1 / %2，失败 %3";
inline constexpr char SongFinishedNotice[] = "已下载：%1";
inline constexpr char OpenDownloadsWindow[] = "打开下载窗口";

// Why a download failed.
inline constexpr char DownloadFailed[] = "下载出错";
inline constexpr char FolderNotCreated[] = "无法创建下载文件夹";
inline constexpr char FileNotSaved[] = "无法保存文件";
inline constexpr char FileIncomplete[] = "文件不完整";
inline constexpr char FileChanged[] = "服务器上的文件已改变";
inline constexpr char NotAudio[] = "服务器返回的不是音频文件";
// A file far shorter than the page says the song is: the file's length / the page's.
inline constexpr char TrialClipRefused[] = "只下载到试听片段（%1 / %2）";
// The quality line of such a file.
inline constexpr char TrialClipQuality[] = "试听片段";
// The file could not be examined: it crashed or stalled the helper that reads it.
inline constexpr char FileUnreadable[] = "文件无法读取";
// Batch window: songs of an album go into "专辑艺人 - 专辑" with its cover and a playlist.
inline constexpr char AlbumFolderOption[] = "按专辑存入文件夹（含封面和播放列表）";
// Batch window: songs the library already holds, and saving again those below the chosen
// quality. A mark reads "已下载（FLAC · …），低于所选品质".
inline constexpr char UpgradeLowerQuality[] = "升级较低品质";
inline constexpr char AlreadySaved[] = "已下载";
inline constexpr char WillUpgrade[] = "将升级";
inline constexpr char SavedQualityNote[] = "（%1）";
inline constexpr char SavedBelowChosen[] = "，低于所选品质";
inline constexpr char Stalled[] = "长时间未收到数据";
inline constexpr char NoWriteAccess[] = "没有写入权限";
inline constexpr char DiskFull[] = "磁盘空间不足";
inline constexpr char NameTooLong[] = "文件名过长";
inline constexpr char FileTooLarge[] = "文件过大";
inline constexpr char FileNotWritten[] = "无法写入文件";
inline constexpr char FileBusy[] = "文件暂时无法写入";
inline constexpr char VirusFound[] = "文件含有病毒";
inline constexpr char FileBlocked[] = "文件被系统阻止";
inline constexpr char SecurityCheckFailed[] = "文件安全检查未通过";
inline constexpr char PartialFileShort[] = "已下载的部分不完整";
inline constexpr char NetworkFailed[] = "网络错误";
inline constexpr char NetworkTimeout[] = "网络超时";
inline constexpr char NetworkDisconnected[] = "网络连接中断";
inline constexpr char InvalidRequest[] = "请求无效";
inline constexpr char ServerUnreachable[] = "无法连接服务器";
inline constexpr char NoSuchFile[] = "服务器上没有该文件";
inline constexpr char LoginRequired[] = "服务器要求登录";
inline constexpr char BadCertificate[] = "服务器证书有问题";
inline constexpr char ServerRefused[] = "服务器拒绝访问";
inline constexpr char ServerFailed[] = "服务器出错";
inline constexpr char NoResume[] = "服务器不支持续传";
inline constexpr char TransferCut[] = "服务器发送的数据不完整";
inline constexpr char RedirectRefused[] = "服务器转向被拒绝";
inline constexpr char DownloadCancelled[] = "下载被取消";
inline constexpr char ProgramEnding[] = "程序正在退出";

// The downloads window's failed songs, grouped by why; %1 of the counts is how many.
// PreviewWord names a preview clip in a failure's text.
inline constexpr char PreviewWord[] = "试听";
inline constexpr char PreviewGroup[] = "试听片段";
inline constexpr char NotAudioGroup[] = "不是音频文件";
inline constexpr char ServerRefusedGroup[] = "服务器拒绝";
inline constexpr char NetworkGroup[] = "网络中断";
inline constexpr char BelowQualityGroup[] = "低于所选品质";
inline constexpr char LocalFileGroup[] = "无法保存到磁盘";
inline constexpr char OtherGroup[] = "其他原因";
inline constexpr char FailedCount[] = "失败 %1 首";
inline constexpr char GroupCount[] = "%1 首";
inline constexpr char RetryAll[] = "全部重试";
inline constexpr char ExportFailed[] = "导出…";
inline constexpr char ExportCaption[] = "导出失败列表";
inline constexpr char ExportFilter[] = "CSV 文件 (*.csv)";
// The exported list's first line.
inline constexpr char FailedListHeader[] = "歌名,歌手,专辑,页面,原因,时间";
// %1 is the path chosen.
inline constexpr char ExportRefused[] = "无法导出到 %1";

// What the program remembers, and what it tells the desktop. %1 of SavedBefore: the quality
// saved then; of BatchEndedBody: songs saved, songs in the batch, songs failed.
inline constexpr char SavedBefore[] = "此前已下载（%1）";
inline constexpr char ShowDownloadsAction[] = "下载列表…";
inline constexpr char BatchEndedSummary[] = "批量下载已结束";
inline constexpr char BatchEndedBody[] = "已完成 %1 / %2，失败 %3";
inline constexpr char SongSavedSummary[] = "歌曲已下载";
// %1: why the settings file could not be written.
inline constexpr char SettingsOnlyThisRun[] = "%1（设置仅在本次运行中生效）";

// The library of downloads. %1 of LibraryMovedAside: where the broken file was put; of
// LibraryUnavailable: one of the reasons below it, or NoWriteAccess, DiskFull.
inline constexpr char LibraryMovedAside[] = "下载记录已损坏，已另存为 %1 并新建记录";
inline constexpr char LibraryUnavailable[] = "无法保存下载记录：%1";
inline constexpr char LibraryNewer[] = "下载记录由较新版本的 Quavrel 写入，本版本只读取，不会改动";
inline constexpr char LibraryNewerUnreadable[] = "下载记录由较新版本的 Quavrel 写入，本版本无法读取";
// %1 is a folder or a file.
inline constexpr char LibraryFolderNotCreated[] = "无法创建文件夹 %1";
inline constexpr char LibraryNotAFile[] = "%1 不是文件";
inline constexpr char LibraryBusy[] = "记录文件正被其他程序占用";
inline constexpr char LibraryNotOpened[] = "无法打开记录文件";
inline constexpr char LibraryIoError[] = "读写记录文件出错";
inline constexpr char LibraryNoMemory[] = "内存不足";

// The settings. The naming template's refusals; %1 of TemplateUnknownField is the field as
// written ("{foo}").
inline constexpr char TemplateEmpty[] = "命名规则不能为空";
inline constexpr char TemplateUnknownField[] = "命名规则中的 %1 不是可用的字段";
inline constexpr char TemplateUnbalanced[] = "命名规则中的花括号不成对";
inline constexpr char TemplateNoTitle[] = "命名规则须含有 {title} 或 {id}，否则不同歌曲的文件名会相同";
// The download folder's refusals; %1 is the folder.
inline constexpr char FolderEmpty[] = "请选择下载文件夹";
inline constexpr char FolderNotAbsolute[] = "下载文件夹 %1 不是完整路径";
inline constexpr char FolderIsFile[] = "%1 是文件，不是文件夹";
inline constexpr char FolderCannotCreate[] = "无法创建下载文件夹 %1（磁盘不存在或没有权限）";
inline constexpr char FolderNotWritable[] = "无法写入下载文件夹 %1";
// The settings file; %1 is its path, %2 of SettingsNotSaved NoWriteAccess or DiskFull.
inline constexpr char SettingsUnreadable[] = "无法读取设置文件 %1，已改用默认设置";
inline constexpr char SettingsMalformed[] = "设置文件 %1 格式不对，已改用默认设置";
inline constexpr char SettingsNotSaved[] = "无法保存设置文件 %1：%2";
// The settings window. AlbumFolderOption and FallBackToLower above are its check boxes too.
inline constexpr char SettingsCaption[] = "设置";
inline constexpr char SettingsRefused[] = "设置有误";
inline constexpr char DownloadFolderLabel[] = "下载文件夹：";
inline constexpr char ChooseFolder[] = "选择…";
inline constexpr char ChooseFolderCaption[] = "选择下载文件夹";
inline constexpr char NameTemplateLabel[] = "文件命名：";
inline constexpr char NameTemplateDefault[] = "留空则使用默认命名";
inline constexpr char NameTemplateHint[] =
    "可用字段：{artist} 歌手 {title} 歌名 {album} 专辑 {albumartist} 专辑艺人 {track} 音轨号 "
    "{tracktotal} 音轨总数 {disc} 碟号 {quality} 品质 {id} 编号";
inline constexpr char StartRateLabel[] = "起始品质：";
inline constexpr char TransfersLabel[] = "同时下载：";
inline constexpr char RequestsPerMinuteLabel[] = "每分钟最多询问下载服务：";
inline constexpr char NotifySongsOption[] = "每首歌下载完成时通知";
inline constexpr char ReplaceOnUpgradeOption[] = "下载到更高品质时替换原有的较低品质文件";
// The settings window's proxy; %1 of ProxyHostInvalid is what was typed.
inline constexpr char ProxyGroup[] = "代理";
inline constexpr char ProxyModeLabel[] = "连接方式：";
inline constexpr char ProxyNone[] = "不使用代理";
inline constexpr char ProxySystem[] = "使用系统代理设置";
inline constexpr char ProxyHttp[] = "HTTP 代理";
inline constexpr char ProxySocks5[] = "SOCKS5 代理";
inline constexpr char ProxyHostLabel[] = "服务器：";
inline constexpr char ProxyPortLabel[] = "端口：";
inline constexpr char ProxyUserLabel[] = "用户名：";
inline constexpr char ProxyPasswordLabel[] = "密码：";
inline constexpr char ProxyUserOptional[] = "不需要登录时留空";
inline constexpr char ProxyPasswordThisRun[] =
    "系统没有可用的密钥服务：密码只在本次运行中使用，不会保存。";
inline constexpr char ProxyHostMissing[] = "请填写代理服务器的地址";
inline constexpr char ProxyHostInvalid[] = "%1 不是有效的代理服务器地址（只填主机名或 IP 地址）";
// %1: why the secret service did not keep it.
inline constexpr char ProxyPasswordNotKept[] = "无法把代理密码存入系统的密钥服务（%1），密码只在本次运行中使用。";
inline constexpr char LyricsTranslationOption[] = "歌词附带翻译（原文与译文同一时间两行）";
inline constexpr char ContinueUnfinishedOption[] = "启动时不经询问继续上次未完成的歌曲";
// With the built-in naming, songs in their album's folder are named "01 歌名" when the page
// gives their order.
inline constexpr char AlbumTrackNamesOption[] = "专辑文件夹中的歌曲按音轨号命名（如“01 歌名”）";

} // namespace quavrel::ui
