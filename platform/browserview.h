// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pagelinks.h"
#include "platform/propertyvalue.h"

#include <QUrl>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

namespace quavrel {

class BrowserPage;
class OfflineFilter;

enum BrowserEvent {
    BeforeNavigate = 0, // false cancels the navigation
    NavigateComplete = 1,
    DownloadBegin = 2,
    ProgressChange = 3, // argument: percent
    DownloadComplete = 4,
    DocumentReady = 5, // 已就绪: each document, frames included
    StatusTextChange = 6,
    TitleChange = 7,
    CommandStateChange = 8, // arguments: command (0 forward, 1 back), enabled
    NewWindow = 9,          // 即将打开新窗口: false refuses the window
};

// The HtmlViewer component over Qt WebEngine. It turns the engine's signals into
// numbered events and its state into numbered properties (see BrowserProperty);
// nothing else talks to the engine's view.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    // Receives every event; the result matters for events 0 and 9 only, where false
    // cancels and anything else lets the engine go on.
    using EventSink = std::function<std::optional<bool>(int event, const QVariantList &args)>;

    // Adds entries to the right-click menu: the link under the pointer (an empty address when
    // there is none) and every link of the page and its frames, in page order.
    using ContextMenuExtender =
        std::function<void(QMenu *menu, const PageLink &link, const QList<PageLink> &pageLinks)>;

    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    void setEventSink(EventSink sink) { m_sink = std::move(sink); }

    PropertyValue readProperty(int property) const;
    void writeProperty(int property, const PropertyValue &value);
    // Command 0: goes to `url`, without flags, target frame, post data or headers.
    void navigate(const Text &url);
    // Goes to exactly `url`, already parsed and checked, with no guessing at what was meant.
    void navigate(const QUrl &url);
    // Hands `url` to the engine's download handling: the file is saved, never shown.
    void download(const QUrl &url);

    // Every link of the page and its frames, in page order, read in the scripts' isolated
    // world; `done` runs once, within a short bounded time, with what has been read.
    void readPageLinks(PageLinkCollector::Done done);
    // The standard metadata of the page shown (see pageReportScript), read in the scripts'
    // isolated world when it has loaded; empty until then, and once the page has moved on.
    QByteArray pageMetadata() const;
    // Reads it now, without waiting for the page to finish loading; `done` gets the report,
    // or nothing once the page has moved on. Never called when the page goes first.
    void readPageMetadata(std::function<void(const QByteArray &report)> done = {});
    void setContextMenuExtender(ContextMenuExtender extender) {
        m_menuExtender = std::move(extender);
    }

    // For downloads and cookies: the engine's page and its (off-the-record) profile.
    QWebEnginePage *page() const;
    QWebEngineProfile *profile() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<bool> raise(int event, const QVariantList &args = {});
    std::optional<bool> raiseAt(int event, const QString &url);
    void setFontSize(int level);
    void showContextMenu(const QPoint &position);

    QWebEngineView *m_view = nullptr;
    BrowserPage *m_page = nullptr;
    OfflineFilter *m_offline = nullptr;
    PageLinkCollector *m_links = nullptr;
    ContextMenuExtender m_menuExtender;
    int m_menuRequest = 0;
    EventSink m_sink;
    int m_fontSize = 2;
    QString m_statusText;
    QString m_eventTitle;
    std::optional<QString> m_eventUrl;
    QUrl m_metadataUrl;
    QByteArray m_metadata;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_inTitleEvent = false;
    void watchHistoryAction(int action, int command, bool *state);
};

} // namespace quavrel
