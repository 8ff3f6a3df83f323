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

constexpr int RedirectLimit = 5;

} // namespace

CoverFetcher::CoverFetcher(const CookieStore &cookies, std::shared_ptr<FileCheckClient> files,
                           QObject *parent)
    : QObject(parent)
    , m_cookies(cookies)
    , m_files(std::move(files))
    , m_network(new QNetworkAccessManager(this)) {
    // Cookies come from the site's store, per request; none are kept here.
    m_network->setCookieJar(nullptr);
}

void CoverFetcher::fetch(const QUrl &address, const std::shared_ptr<LateBytes> &cover) {
    if (!isWebUrl(address) || !cover)
        return;
    if (const auto known = m_entries.find(address); known != m_entries.end()) {
        if (known->done)
            cover->set(known->image);
        else
            known->waiting.append(cover);
        return;
    }
    if (m_order.size() >= CacheLimit)
        m_entries.remove(m_order.takeFirst());
    m_entries.insert(address, Entry{false, {}, {cover}});
    m_order.append(address);

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(RedirectLimit);
    request.setTransferTimeout(m_timeoutMs);
    const std::string cookies =
        m_cookies.cookieHeader(address.toString(QUrl::FullyEncoded).toStdString());
    if (!cookies.empty())
        request.setRawHeader("Cookie", QByteArray::fromStdString(cookies));
    watch(m_network->get(request), address);
}

void CoverFetcher::watch(QNetworkReply *reply, const QUrl &address) {
    reply->setParent(this);
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
        if (isWebUrl(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // Refused as soon as the size is known to be too much, whatever the server said before.
    const auto tooLarge = [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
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
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray image;
        if (reply->error() == QNetworkReply::NoError && status == 200 &&
            reply->bytesAvailable() <= SizeLimit)
            image = reply->readAll();
        // Made the JPEG the tags take once, on a worker, while the songs still transfer.
        auto *watcher = new QFutureWatcher<QByteArray>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, address] {
            watcher->deleteLater();
            const auto entry = m_entries.find(address);
            if (entry == m_entries.end())
                return; // forgotten meanwhile
            entry->done = true;
            entry->image = watcher->result();
            for (const std::weak_ptr<LateBytes> &waiting : std::exchange(entry->waiting, {}))
                if (const auto cover = waiting.lock())
                    cover->set(entry->image);
            emit fetched(address);
        });
        watcher->setFuture(QtConcurrent::run([image, files = m_files] {
            if (image.isEmpty())
                return QByteArray();
            const auto cover = files->makeCover(image);
            return cover ? cover->jpeg : QByteArray();
        }));
    });
}

} // namespace quavrel
