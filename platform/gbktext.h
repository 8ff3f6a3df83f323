// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

#include <QString>

namespace quavrel {

// Texts are GBK bytes; Qt speaks Unicode. Characters GBK cannot hold become '?'.
QString fromGbk(std::string_view text);
Text toGbk(const QString &text);

} // namespace quavrel
