// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/download.h"
#include "song/songurlservice.h"

#include <functional>

namespace quavrel {

// Where "重试" gets a song's address again: the song-URL service, asked anew with the same
// id and rate, since the addresses it gives expire, on a thread of its own. A refusal
// answers with its message.
Download::AddressSource songAddressSource(std::function<SongUrlService()> service, Text id,
                                          Text rate);

} // namespace quavrel
