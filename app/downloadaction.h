#pragma once

namespace quavrel {

// "下载" in QualityWindow.
void onDownloadClicked();

} // namespace quavrel
