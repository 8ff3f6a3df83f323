// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// "取消" in QualityWindow: the window goes once the handler has returned.
void onCancelClicked();

} // namespace quavrel
