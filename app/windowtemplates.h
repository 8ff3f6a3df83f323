// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowtemplate.h"

namespace quavrel {

// Component names, as the handlers address them.
inline constexpr std::string_view BrowserViewName = "超文本浏览框1";
inline constexpr std::string_view LosslessRadio = "单选框1";  // 无损品质
inline constexpr std::string_view SuperHighRadio = "单选框2"; // 超高品质
inline constexpr std::string_view HighRadio = "单选框3";      // 高品质
inline constexpr std::string_view NormalRadio = "单选框4";    // 普通品质
inline constexpr std::string_view DownloadButton = "按钮1";
inline constexpr std::string_view CancelButton = "按钮2";

// MainWindow: BrowserView opening on `homePageUrl`.
WindowTemplate mainWindowTemplate(const Text &homePageUrl);
// QualityWindow: the four qualities, "下载" and "取消".
WindowTemplate qualityWindowTemplate();

} // namespace quavrel
