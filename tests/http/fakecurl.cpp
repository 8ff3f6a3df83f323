// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for libcurl in tst_curlbinding: it loads, but offers none of libcurl's functions.
extern "C" int quavrel_not_curl() {
    return 0;
}
