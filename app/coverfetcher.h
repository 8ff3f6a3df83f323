// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/latebytes.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quavrel {

class CookieStore;
class FileCheckClient;

// Fetches the cover images pages name: only over http and https (redirects too, never from
// https to http, at most RedirectLimit of them), at most SizeLimit bytes, each address once,
// and makes each the JPEG the tags take (see coverJpeg). A cover that cannot be had stays
// empty; nothing waits for it.
//
// The site's cookies go with a request to the music site's own host alone, chosen for each
// address by the cookie rules (domain, path, Secure): a page may name any host, and a
// redirect may lead anywhere, but the user's session is the site's.
class CoverFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 SizeLimit = 5 * 1024 * 1024;
    static constexpr int RedirectLimit = 5;
    // Addresses remembered; past that the oldest fetched are forgotten.
    static constexpr int CacheLimit = 64;

    // `siteHost`: the music site's host, without a port (cookies are the host's, whatever
    // its port). The images are made covers by the file-check helper behind `files`, never
    // in this process: they are a page's, and decoders are where a hostile file strikes.
    CoverFetcher(const CookieStore &cookies, const QString &siteHost,
                 std::shared_ptr<FileCheckClient> files, QObject *parent = nullptr);

    // Whether a redirect from `from` to `to` is followed: to http or https, and never from
    // https down to http.
    static bool followsRedirect(const QUrl &from, const QUrl &to);

    // Fills `cover` with the image at `address` when it has arrived, at once when it has
    // already; never for an address that is not http or https.
    void fetch(const QUrl &address, const std::shared_ptr<LateBytes> &cover);
    // A fetch gives up after this long without its last byte. 20 s unless set.
    void setTimeout(int ms) { m_timeoutMs = ms; }

signals:
    // The fetch of `address` has ended, with its image or without.
    void fetched(const QUrl &address);

private:
    // One address's image: empty until it has arrived, and for good when it failed.
    struct Entry {
        bool done = false;
        QByteArray image;
        QList<std::weak_ptr<LateBytes>> waiting;
    };
    void request(const QUrl &url, const QUrl &address, int redirects);
    void watch(QNetworkReply *reply, const QUrl &address, int redirects);
    void arrived(const QUrl &address, const QByteArray &image);
    QByteArray cookiesFor(const QUrl &url) const;

    const CookieStore &m_cookies;
    QString m_siteHost;
    std::shared_ptr<FileCheckClient> m_files;
    QNetworkAccessManager *m_network;
    QHash<QUrl, Entry> m_entries;
    QList<QUrl> m_order; // fetched first, forgotten first
    int m_timeoutMs = 20000;
};

} // namespace quavrel
