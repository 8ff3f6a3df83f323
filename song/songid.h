// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

#include <optional>

namespace quavrel {

// The song id that `address` names: the address with "/" appended holds `songPagePrefix`
// (letters folded), and the id is what follows the prefix up to the next "/". None when
// the address is no song page's.
std::optional<Text> songIdOf(const Text &address, const Text &songPagePrefix);

} // namespace quavrel
