// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quavrel::filecheck {

// Runs one request in the helper and gives its reply; `fd` is the file that came with it,
// -1 for none, and stays the caller's. Empty for a request that is not one.
std::optional<QByteArray> serveRequest(QByteArrayView request, int fd);

// Makes the helper load now what its jobs would otherwise load on first use (Qt's image
// plugins): once sandboxed, it can open no file to load them.
void loadWhatJobsNeed();

} // namespace quavrel::filecheck
