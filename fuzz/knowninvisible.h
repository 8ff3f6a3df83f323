// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel::fuzz {

// Bidi controls and other invisible characters no name or kept text may hold, listed by hand
// so the checks do not lean only on the character tables the code under test uses.
inline bool knownInvisible(char32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

} // namespace quavrel::fuzz
