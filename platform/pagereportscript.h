// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// What the program runs in a page's isolated world to read its standard metadata: the texts
// of its JSON-LD scripts, its Open Graph and music meta pairs, its title and address, as one
// JSON object {"jsonld":[…],"meta":[[key,content],…],"title":…,"url":…}. The isolated world
// has DOM functions of its own, so the page's scripts cannot redefine what it reads; the
// amounts taken are bounded, whatever the page holds.
QString pageReportScript();

} // namespace quavrel
