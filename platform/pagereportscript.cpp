// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pagereportscript.h"

#include "page/pagereportlimits.h"

namespace quavrel {

namespace {

// What a real page's metadata never comes near: %1 from one element, %2 in all, %3 scripts,
// %4 meta pairs, keys of %5; the parser's own limits, written in by pageReportScript().
constexpr char Script[] = R"((function () {
  var total = 0;
  function take(text) {
    text = text == null ? '' : String(text);
    if (text.length > %1 || total + text.length > %2) return null;
    total += text.length;
    return text;
  }
  var jsonld = [], meta = [];
  var scripts = document.querySelectorAll('script[type="application/ld+json"]');
  for (var i = 0; i < scripts.length && jsonld.length < %3; ++i) {
    var text = take(scripts[i].textContent);
    if (text !== null) jsonld.push(text);
  }
  var metas = document.querySelectorAll('meta[property], meta[name]');
  for (var j = 0; j < metas.length && meta.length < %4; ++j) {
    var key = (metas[j].getAttribute('property') || metas[j].getAttribute('name') || '')
        .toLowerCase().slice(0, %5);
    if (key.indexOf('og:') !== 0 && key.indexOf('music:') !== 0) continue;
    var content = take(metas[j].getAttribute('content'));
    if (content !== null) meta.push([key, content]);
  }
  return JSON.stringify({jsonld: jsonld, meta: meta, title: take(document.title) || '',
                         url: String(document.URL)});
})())";

} // namespace

QString pageReportScript() {
    return QString::fromLatin1(Script)
        .arg(PageJsonLdLimit)
        .arg(PageReportLimit)
        .arg(PageJsonLdTextLimit)
        .arg(PageMetaPairLimit)
        .arg(PageMetaKeyLimit);
}

} // namespace quavrel
