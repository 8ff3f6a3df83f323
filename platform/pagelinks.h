// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace quavrel {

// A link of a page: its resolved address, its text with white space folded, and the frame
// it stands in ("" the page itself, "0.1" the second frame of its first frame).
struct PageLink {
    QUrl url;
    QString text;
    QString frame;
};

// The isolated-world script that lets every frame report its links: the frame answers a
// request from its parent frame (or, for the page itself, from the program), with the
// frame's place computed by the script itself, and passes the request on to its own
// frames. Reports go out as console messages starting with `token` and "L".
QString linkReportScript(const QString &token);
// What the program runs in the page's isolated world to start a request.
QString linkRequestCall(const QString &nonce);

// Puts the frames' reports of one request together in page order: a frame's links stand
// where the frame stands in its parent. Waits for every frame that the reports announce,
// but no longer than a short bound, then hands the links over once.
class PageLinkCollector : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QList<PageLink> &links)>;

    // The most links taken from one frame, the most frames, and the longest text kept.
    static constexpr int FrameLinkLimit = 2000;
    static constexpr int FrameLimit = 64;
    static constexpr int TextLimit = 200;
    // About how many characters one frame's report may take, so that a page full of long
    // links cannot hold the program up while their reports are read.
    static constexpr int ReportLimit = 256 * 1024;

    explicit PageLinkCollector(QObject *parent = nullptr);

    // A new request; one still waiting is answered at once with what it has. The page
    // itself has `pageWaitMs` to answer (its scripts share its busy thread), its frames then
    // `frameWaitMs` more. Returns the request's nonce, to be handed to linkRequestCall().
    QString begin(Done done, int pageWaitMs = 1000, int frameWaitMs = 300);
    // The page had no way to answer (no isolated script in it): the request ends.
    void noAnswer(const QString &nonce);
    // A report of a frame, as its script sent it.
    void report(const QString &json);

private:
    struct FrameReport {
        int frames = 0;
        QList<PageLink> links; // in order; a null url stands for a child frame...
        QList<int> childAt;    // ...whose index is here (-1 for a link)
    };
    void finish();
    void collect(const QString &path, QList<PageLink> &out, QSet<QString> &seen) const;

    QString m_nonce;
    Done m_done;
    QHash<QString, FrameReport> m_reports;
    QSet<QString> m_expected;
    int m_frameWaitMs = 0;
    QTimer m_bound;
};

} // namespace quavrel
