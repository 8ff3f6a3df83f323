// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browserview.h"

#include "platform/browserpage.h"
#include "platform/gbktext.h"
#include "platform/offlinefilter.h"
#include "platform/pagereportscript.h"
#include "platform/startupmarks.h"
#include "platform/weburl.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <array>

namespace quavrel {

namespace {

constexpr std::array<double, 5> ZoomLevels = {0.8, 0.9, 1.0, 1.2, 1.4};

QString addressOf(const QUrl &url) {
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

BrowserView::BrowserView(QWidget *parent)
    : QWidget(parent)
    , m_view(new QWebEngineView(this))
    // Qt's default profile is off the record: nothing is kept between runs.
    , m_page(new BrowserPage(QWebEngineProfile::defaultProfile(), this))
    , m_offline(new OfflineFilter(this))
    , m_links(new PageLinkCollector(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setPage(m_page);
    setFocusProxy(m_view);
    m_view->installEventFilter(this);

    m_page->navigationFilter = [this](const QUrl &url) {
        return raiseAt(BeforeNavigate, addressOf(url)) != std::optional<bool>(false);
    };
    connect(m_page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl &url) { raiseAt(NavigateComplete, addressOf(url)); });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { raise(DownloadBegin); });
    connect(m_page, &QWebEnginePage::loadProgress, this,
            [this](int percent) { raise(ProgressChange, {percent}); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            readPageMetadata();
        raise(DownloadComplete);
    });
    // Queued, so that a handler opening a modal window never runs inside the engine's
    // own notification.
    connect(
        m_page, &BrowserPage::documentCompleted, this,
        [this](const QUrl &url) { raiseAt(DocumentReady, addressOf(url)); }, Qt::QueuedConnection);
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString &url) {
        if (url.isEmpty())
            return; // the last status text persists
        m_statusText = url;
        raise(StatusTextChange);
    });
    connect(m_page, &BrowserPage::statusTextSet, this, [this](const QString &text) {
        m_statusText = text;
        raise(StatusTextChange);
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        m_eventTitle = title;
        m_inTitleEvent = true;
        raise(TitleChange);
        m_inTitleEvent = false;
    });
    connect(m_page, &BrowserPage::escapeNotConsumed, this, [this] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &press); // unhandled here, it goes up to the window
    });
    connect(m_page, &BrowserPage::linksReported, m_links, &PageLinkCollector::report);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &BrowserView::showContextMenu);
    watchHistoryAction(QWebEnginePage::Forward, 0, &m_canGoForward);
    watchHistoryAction(QWebEnginePage::Back, 1, &m_canGoBack);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                const QUrl target = request.requestedUrl();
                // window.open() without an address asks for about:blank (or about:blank#blocked).
                const bool blank = target.isEmpty() || target.scheme() == QLatin1String("about");
                if (raiseAt(NewWindow, blank ? QString() : addressOf(target)) == false)
                    return;
                // Followed here, as this program has one browser window; but only to the web,
                // since a load from here is not held to the page's own limits.
                if (isWebUrl(target))
                    m_page->load(target);
            });
    markStartup("browser view");
}

BrowserView::~BrowserView() {
    m_page->navigationFilter = nullptr;
    m_sink = nullptr;
    m_menuExtender = nullptr;
    // The view must let go of the page before the page goes.
    m_view->setPage(nullptr);
    delete m_page;
}

void BrowserView::watchHistoryAction(int action, int command, bool *state) {
    QAction *a = m_page->action(static_cast<QWebEnginePage::WebAction>(action));
    *state = a->isEnabled();
    connect(a, &QAction::changed, this, [this, a, command, state] {
        if (a->isEnabled() == *state)
            return;
        *state = a->isEnabled();
        raise(CommandStateChange, {command, *state});
    });
}

std::optional<bool> BrowserView::raise(int event, const QVariantList &args) {
    if (!m_sink)
        return std::nullopt;
    return m_sink(event, args);
}

std::optional<bool> BrowserView::raiseAt(int event, const QString &url) {
    // Inside the handler `url` reads this address; a nested event replaces and clears it.
    m_eventUrl = url;
    const std::optional<bool> result = raise(event);
    m_eventUrl.reset();
    return result;
}

PropertyValue BrowserView::readProperty(int property) const {
    switch (property) {
    case BrowserFontSize:
        return m_fontSize;
    case BrowserOffline:
        return m_offline->isOffline();
    case BrowserSilent:
        return m_page->isSilent();
    case BrowserUrl:
        return toGbk(m_eventUrl ? *m_eventUrl : addressOf(m_page->url()));
    case BrowserStatusText:
        return toGbk(m_statusText);
    case BrowserCaption:
        return toGbk(m_inTitleEvent ? m_eventTitle : m_page->title());
    default:
        return {};
    }
}

void BrowserView::writeProperty(int property, const PropertyValue &value) {
    switch (property) {
    case BrowserFontSize:
        setFontSize(toInt(value));
        break;
    case BrowserOffline:
        m_offline->setOffline(toBool(value));
        // Only while offline: with a filter in place every request of the page first waits
        // for this thread, which is busiest while the program starts.
        m_page->setUrlRequestInterceptor(toBool(value) ? m_offline : nullptr);
        break;
    case BrowserSilent:
        m_page->setSilent(toBool(value));
        break;
    case BrowserUrl:
        navigate(toText(value));
        break;
    default:
        break;
    }
}

void BrowserView::navigate(const Text &url) {
    markStartup("navigate");
    const QString address = fromGbk(url);
    m_page->load(address.isEmpty() ? QUrl() : QUrl::fromUserInput(address));
}

void BrowserView::navigate(const QUrl &url) {
    m_page->load(url);
}

void BrowserView::setFontSize(int level) {
    m_fontSize = std::clamp(level, 0, static_cast<int>(ZoomLevels.size()) - 1);
    m_page->setZoomFactor(ZoomLevels[static_cast<size_t>(m_fontSize)]);
}

void BrowserView::download(const QUrl &url) {
    m_page->download(url);
}

void BrowserView::readPageLinks(PageLinkCollector::Done done) {
    const QString nonce = m_links->begin(std::move(done));
    // Only the page itself can be reached from here; it hands the request on to its frames.
    m_page->runJavaScript(linkRequestCall(nonce), QWebEngineScript::ApplicationWorld,
                          [links = QPointer(m_links), nonce](const QVariant &started) {
                              if (links && !started.toBool())
                                  links->noAnswer(nonce);
                          });
}

void BrowserView::readPageMetadata(std::function<void(const QByteArray &report)> done) {
    const QUrl url = m_page->url();
    m_page->runJavaScript(
        pageReportScript(), QWebEngineScript::ApplicationWorld,
        [self = QPointer(this), url, done = std::move(done)](const QVariant &report) {
            if (!self)
                return;
            QByteArray bytes;
            if (report.typeId() == QMetaType::QString && self->m_page->url() == url) {
                bytes = report.toString().toUtf8();
                self->m_metadataUrl = url;
                self->m_metadata = bytes;
            }
            if (done)
                done(bytes);
        });
}

QByteArray BrowserView::pageMetadata() const {
    return m_metadataUrl == m_page->url() ? m_metadata : QByteArray();
}

void BrowserView::showContextMenu(const QPoint &position) {
    const QPoint at = m_view->mapToGlobal(position);
    // Built now, for the request it belongs to; shown once the page's links are known.
    QPointer<QMenu> menu = m_view->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!m_menuExtender) {
        menu->popup(at);
        return;
    }
    PageLink link;
    if (const QWebEngineContextMenuRequest *request = m_view->lastContextMenuRequest()) {
        link.url = request->linkUrl();
        link.text = request->linkText();
    }
    const int id = ++m_menuRequest;
    readPageLinks([this, menu, link, at, id](const QList<PageLink> &links) {
        if (!menu)
            return;
        if (id != m_menuRequest || !m_menuExtender) {
            delete menu.data(); // a later right-click has its own menu
            return;
        }
        m_menuExtender(menu, link, links);
        menu->popup(at);
    });
}

QWebEnginePage *BrowserView::page() const {
    return m_page;
}

QWebEngineProfile *BrowserView::profile() const {
    return m_page->profile();
}

bool BrowserView::eventFilter(QObject *watched, QEvent *event) {
    // Escape is first the page's. A press that merely passes the engine's view on its way
    // up stops here; the window hears of it only when the page left it alone (below) or
    // the engine hands it back unhandled.
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quavrel
