// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pagelinks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

namespace quavrel {

namespace {

// %1 token, %2 links per frame, %3 frames, %4 text length, %5 characters per report. Runs in the
// isolated world of every frame: what the page's own scripts define cannot reach it, and what it
// reports carries the token, which the page never sees. A frame's place is worked out here, from
// the window tree, never taken from a message, so that no frame can speak for another.
const char *const LinkReportScript = R"(
(function () {
    var last = null;
    function place() {
        var parts = [], w = window;
        while (w !== w.parent) {
            var p = w.parent, n = p.frames.length, i = 0;
            while (i < n && p.frames[i] !== w) ++i;
            if (i === n) return null;
            parts.unshift(i);
            w = p;
        }
        return parts.join('.');
    }
    function items() {
        var out = [], links = 0, size = 0, nodes = document.querySelectorAll('a[href],area[href],iframe,frame');
        for (var i = 0; i < nodes.length && links < %2 && size < %5; ++i) {
            var e = nodes[i];
            if (e.localName === 'iframe' || e.localName === 'frame') {
                for (var j = 0; j < frames.length && j < %3; ++j)
                    if (frames[j] === e.contentWindow) { out.push({f: j}); break; }
            } else if (typeof e.href === 'string') {
                var t = String(e.textContent || '').replace(/\s+/g, ' ').trim();
                var h = e.href.slice(0, 2048);
                t = t.slice(0, %4);
                out.push({h: h, t: t});
                size += h.length + t.length + 16;
                ++links;
            }
        }
        return out;
    }
    function answer(nonce) {
        if (nonce === last) return;
        last = nonce;
        var p;
        try { p = place(); } catch (e) { p = null; }
        if (p === null) return;
        console.log('%1L' + JSON.stringify({n: nonce, p: p, k: frames.length, i: items()}));
        for (var j = 0; j < frames.length && j < %3; ++j)
            frames[j].postMessage({quavrelLinks: nonce}, '*');
    }
    window.addEventListener('message', function (e) {
        var d = e.data;
        if (window !== window.top && e.source === window.parent && d && typeof d.quavrelLinks === 'string')
            answer(d.quavrelLinks);
    }, true);
    if (window === window.top) window.quavrelAnswerLinks = answer;
})();
)";

// 64 random bits in base 36, at most 13 characters; begin() makes a fresh one for each request, so
// late answers to an earlier request no longer match.
QString randomNonce() {
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

// Frame paths are dot-joined child indexes from the top page, whose path is empty: childPath("",
// 2) is "2" and childPath("2", 0) is "2.0", the same form the script's place() builds.
QString childPath(const QString &path, int index) {
    return path.isEmpty() ? QString::number(index)
                          : path + QLatin1Char('.') + QString::number(index);
}

} // namespace

// The token is filled in first, so console lines that start with it can be told apart from the
// page's own messages.
QString linkReportScript(const QString &token) {
    return QString::fromLatin1(LinkReportScript)
        .arg(token)
        .arg(PageLinkCollector::FrameLinkLimit)
        .arg(PageLinkCollector::FrameLimit)
        .arg(PageLinkCollector::TextLimit)
        .arg(PageLinkCollector::ReportLimit);
}

// Run in the top frame's isolated world: it yields false when the link script is not there, and
// otherwise starts the answer and yields true.
QString linkRequestCall(const QString &nonce) {
    return QStringLiteral("typeof quavrelAnswerLinks === 'function' ? (quavrelAnswerLinks('%1'), "
                          "true) : false")
        .arg(nonce);
}

PageLinkCollector::PageLinkCollector(QObject *parent)
    : QObject(parent) {
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &PageLinkCollector::finish);
}

// A request still open is finished first, so its callback runs with what it has before this one
// replaces it. The page gets pageWaitMs to answer; once the top frame reports, the timer restarts
// with frameWaitMs for the frames.
QString PageLinkCollector::begin(Done done, int pageWaitMs, int frameWaitMs) {
    if (m_done)
        finish();
    m_nonce = randomNonce();
    m_done = std::move(done);
    m_reports.clear();
    // At first only the top frame, with the empty path, is awaited; frames are added as their
    // parents report.
    m_expected = {QString()};
    m_frameWaitMs = frameWaitMs;
    m_bound.start(pageWaitMs);
    return m_nonce;
}

// Ends at once only when the script was missing and the top frame has not answered yet; a nonce
// from an older request is ignored.
void PageLinkCollector::noAnswer(const QString &nonce) {
    if (nonce == m_nonce && m_done && !m_reports.contains(QString()))
        finish();
}

void PageLinkCollector::report(const QString &json) {
    if (!m_done)
        return;
    // A frame's script keeps its report below the limit; a longer one is no report of it.
    if (json.size() > 2 * ReportLimit)
        return;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString path = o.value(QLatin1String("p")).toString();
    // Only the request's own answers, once per frame, and only from frames it waits for.
    if (o.value(QLatin1String("n")).toString() != m_nonce || m_reports.contains(path) ||
        !m_expected.contains(path))
        return;
    FrameReport frame;
    // The child count is the frame's own claim, so it is clamped to 0..FrameLimit before it
    // decides which children are awaited or placed.
    frame.frames = std::clamp(o.value(QLatin1String("k")).toInt(), 0, FrameLimit);
    int links = 0;
    for (const QJsonValue &v : o.value(QLatin1String("i")).toArray()) {
        const QJsonObject item = v.toObject();
        if (item.contains(QLatin1String("f"))) {
            const int child = item.value(QLatin1String("f")).toInt(-1);
            // A frame keeps its place among the links as an empty PageLink with its index in
            // childAt, so collect() can splice that child's links in at this point.
            if (child >= 0 && child < frame.frames) {
                frame.links.append(PageLink{});
                frame.childAt.append(child);
            }
        } else if (links < FrameLinkLimit) {
            const QUrl url(item.value(QLatin1String("h")).toString());
            if (!url.isValid() || url.isEmpty())
                continue;
            frame.links.append(
                PageLink{url, item.value(QLatin1String("t")).toString().left(TextLimit), path});
            frame.childAt.append(-1);
            ++links;
        }
    }
    // A frame in a frame in ... stops somewhere.
    if (path.count(QLatin1Char('.')) < 8 && m_expected.size() < FrameLimit) {
        for (int child = 0; child < frame.frames && m_expected.size() < FrameLimit; ++child)
            m_expected.insert(childPath(path, child));
    }
    m_reports.insert(path, frame);
    // Finishes as soon as every awaited frame has answered; otherwise the top frame's answer
    // restarts the timer with the frame wait.
    if (m_reports.size() == m_expected.size())
        finish();
    else if (path.isEmpty())
        m_bound.start(m_frameWaitMs);
}

// Walks depth-first in document order, so a frame's links appear where its frame element stands.
// `seen` keeps a path from being walked twice, as when two markers carry the same index.
void PageLinkCollector::collect(const QString &path, QList<PageLink> &out,
                                QSet<QString> &seen) const {
    if (seen.contains(path))
        return;
    seen.insert(path);
    const auto it = m_reports.find(path);
    if (it == m_reports.end())
        return;
    QSet<int> placed;
    for (qsizetype i = 0; i < it->links.size(); ++i) {
        if (it->childAt[i] < 0) {
            out.append(it->links[i]);
        } else {
            placed.insert(it->childAt[i]);
            collect(childPath(path, it->childAt[i]), out, seen);
        }
    }
    // Frames with no element of their own in the document come after it.
    for (int child = 0; child < it->frames; ++child)
        if (!placed.contains(child))
            collect(childPath(path, child), out, seen);
}

// The callback is taken out and the state cleared before it runs, so a callback that calls begin()
// again neither finishes itself nor has its new request wiped. Frames that never answered add
// nothing.
void PageLinkCollector::finish() {
    m_bound.stop();
    const Done done = std::exchange(m_done, nullptr);
    QList<PageLink> links;
    QSet<QString> seen;
    collect(QString(), links, seen);
    m_reports.clear();
    m_expected.clear();
    m_nonce.clear();
    if (done)
        done(links);
}

} // namespace quavrel
