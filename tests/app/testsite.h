#pragma once

#include "demo/demosite.h"

#include <QByteArrayList>
#include <QHash>

// Serves the pages a test sets, by path (the query is ignored), and a small plain
// page for any other path.
class TestSite : public quavrel::DemoSite {
public:
    TestSite() { start(0); }

    void setPage(const QByteArray &path, const QByteArray &html) { m_pages.insert(path, html); }
    QByteArray url(const QByteArray &target) const { return "http://" + hostAndPort() + target; }

    quavrel::DemoReply reply(const QByteArray &target) const override {
        requested << target;
        const qsizetype query = target.indexOf('?');
        const QByteArray path = query < 0 ? target : target.left(query);
        const QByteArray body = m_pages.value(
            path, "<!DOCTYPE html><html><head><title>page</title></head><body>page</body></html>");
        return {200, "text/html", body, {}};
    }

    mutable QByteArrayList requested; // every target asked for, in order

private:
    QHash<QByteArray, QByteArray> m_pages;
};
