// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pagemetadata.h"

namespace quavrel {

namespace {

// At most 4 MiB of text in all, 1 MiB from one element, 64 scripts and 256 meta pairs:
// what a real page's metadata never comes near.
constexpr char Script[] = R"((function () {
  var total = 0;
  function take(text) {
    text = text == null ? '' : String(text);
    if (text.length > 1048576 || total + text.length > 4194304) return null;
    total += text.length;
    return text;
  }
  var jsonld = [], meta = [];
  var scripts = document.querySelectorAll('script[type="application/ld+json"]');
  for (var i = 0; i < scripts.length && jsonld.length < 64; ++i) {
    var text = take(scripts[i].textContent);
    if (text !== null) jsonld.push(text);
  }
  var metas = document.querySelectorAll('meta[property], meta[name]');
  for (var j = 0; j < metas.length && meta.length < 256; ++j) {
    var key = (metas[j].getAttribute('property') || metas[j].getAttribute('name') || '')
        .toLowerCase().slice(0, 64);
    if (key.indexOf('og:') !== 0 && key.indexOf('music:') !== 0) continue;
    var content = take(metas[j].getAttribute('content'));
    if (content !== null) meta.push([key, content]);
  }
  return JSON.stringify({jsonld: jsonld, meta: meta, title: take(document.title) || '',
                         url: String(document.URL)});
})())";

} // namespace

QString pageMetadataScript() {
    return QString::fromLatin1(Script);
}

} // namespace quavrel
