// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/coverfetcher.h"

#include "filecheck/filecheckclient.h"
#include "http/cookiestore.h"
#include "platform/weburl.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace quavrel {

namespace {

// Only these five codes take the redirect path in watch(). Any other status, 304 for one, is not
// 200 and so ends with an empty image.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// The host is lowercased so that cookiesFor() compares hosts without regard to case. The network
// manager is a child of this object.
CoverFetcher::CoverFetcher(const CookieStore &cookies, const QString &siteHost,
                           std::shared_ptr<FileCheckClient> files, QObject *parent)
    : QObject(parent)
    , m_cookies(cookies)
    , m_siteHost(siteHost.toLower())
    , m_files(std::move(files))
    , m_network(new QNetworkAccessManager(this)) {
    // Cookies come from the site's store, per request; none are kept here.
    m_network->setCookieJar(nullptr);
}

// Some cases: http to https is followed, https to http is refused, and a target that isWebUrl
// rejects is refused whatever the schemes are.
bool CoverFetcher::followsRedirect(const QUrl &from, const QUrl &to) {
    return isWebUrl(to) &&
           !(from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"));
}

void CoverFetcher::fetch(const QUrl &address, const std::shared_ptr<LateBytes> &cover) {
    if (!isWebUrl(address) || !cover)
        return;
    // One request per address. A finished entry hands over its image at once, even when it is
    // empty because the fetch failed. A running one keeps a weak_ptr, so a cover dropped meanwhile
    // is skipped.
    if (const auto known = m_entries.find(address); known != m_entries.end()) {
        if (known->done)
            cover->set(known->image);
        else
            known->waiting.append(cover);
        return;
    }
    // At 64 entries the earliest is dropped even if its fetch is still running. arrived() then
    // finds no entry and discards the result, and a later fetch of that address starts over.
    if (m_order.size() >= CacheLimit)
        m_entries.remove(m_order.takeFirst());
    m_entries.insert(address, Entry{false, {}, {cover}});
    m_order.append(address);
    // `address` stays the cache key through every redirect, while `url` follows the hops.
    request(address, address, 0);
}

QByteArray CoverFetcher::cookiesFor(const QUrl &url) const {
    // With no site host there are never cookies. Only an exact host match gets them, so a
    // subdomain gets none.
    if (m_siteHost.isEmpty() || url.host().toLower() != m_siteHost)
        return {};
    return QByteArray::fromStdString(
        m_cookies.cookieHeader(url.toString(QUrl::FullyEncoded).toStdString()));
}

// Each step of a redirect is a request of its own, with its own address's cookies: Qt would
// send the first request's Cookie line on to wherever the redirect points.
void CoverFetcher::request(const QUrl &url, const QUrl &address, int redirects) {
    QNetworkRequest request(url);
    // Manual redirects let watch() handle each 3xx itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);
    if (const QByteArray cookies = cookiesFor(url); !cookies.isEmpty())
        request.setRawHeader("Cookie", cookies);
    watch(m_network->get(request), address, redirects);
}

void CoverFetcher::watch(QNetworkReply *reply, const QUrl &address, int redirects) {
    // Parented here so that a reply still running is deleted along with the fetcher.
    reply->setParent(this);
    // Refused as soon as the size is known to be too much, whatever the server said before.
    const auto tooLarge = [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // For example, a Content-Length of 6 MiB aborts as soon as the headers arrive. With no
        // length given, the abort comes once the buffered bytes pass 5 MiB. An aborted reply has
        // an error, so it ends with an empty image.
        return (length.isValid() && length.toLongLong() > SizeLimit) ||
               reply->bytesAvailable() > SizeLimit;
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, redirects] {
        // The deletion is deferred because the attributes and body are still read below.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && isRedirect(status)) {
            const QUrl location =
                reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            // A relative Location is resolved against this hop's URL.
            const QUrl to = reply->url().resolved(location);
            // redirects counts hops: at 4 the fifth redirect is followed with 5. At 5 a sixth is
            // refused and the entry ends empty. Each hop picks its own cookies in request().
            if (!location.isEmpty() && redirects < RedirectLimit &&
                followsRedirect(reply->url(), to))
                request(to, address, redirects + 1);
            else
                arrived(address, {});
            return;
        }
        QByteArray image;
        // Only a 200 with no error gives bytes. Every other outcome still completes the entry,
        // with an empty image.
        if (reply->error() == QNetworkReply::NoError && status == 200 &&
            reply->bytesAvailable() <= SizeLimit)
            image = reply->readAll();
        arrived(address, image);
    });
}

// Made the JPEG the tags take once, on a worker, while the songs still transfer.
void CoverFetcher::arrived(const QUrl &address, const QByteArray &image) {
    // The conversion runs on a worker thread, and the watcher brings the result back to this
    // thread. An empty result still marks the entry done, so it is never fetched again while it is
    // remembered.
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, address] {
        watcher->deleteLater();
        const auto entry = m_entries.find(address);
        if (entry == m_entries.end())
            return; // forgotten meanwhile
        entry->done = true;
        entry->image = watcher->result();
        // The waiting list is emptied before the covers are filled.
        for (const std::weak_ptr<LateBytes> &waiting : std::exchange(entry->waiting, {}))
            if (const auto cover = waiting.lock())
                cover->set(entry->image);
        emit fetched(address);
    });
    // The worker holds its own copy of the shared_ptr, which keeps the client alive while it runs.
    watcher->setFuture(QtConcurrent::run([image, files = m_files] {
        if (image.isEmpty())
            return QByteArray();
        const auto cover = files->makeCover(image);
        return cover ? cover->jpeg : QByteArray();
    }));
}

} // namespace quavrel
