// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quavrel::filecheck {

// The body of one message between the program and its file-check helper: numbers as 32-bit
// little-endian, texts as UTF-8 and bytes each behind their 32-bit length.
class FrameWriter {
public:
    FrameWriter &number(qint32 value);
    FrameWriter &flag(bool value) { return number(value ? 1 : 0); }
    FrameWriter &text(const QString &value) { return bytes(value.toUtf8()); }
    FrameWriter &bytes(const QByteArray &value);
    QByteArray body() const { return m_body; }

private:
    QByteArray m_body;
};

// Reads a body written by FrameWriter, field by field in the same order. Whatever the other
// side sent (it may be a helper gone wrong), a read past the end or a length that does not
// fit fails the whole reading: every later field reads empty and ok() is false.
class FrameReader {
public:
    explicit FrameReader(QByteArrayView body)
        : m_body(body) {}

    qint32 number();
    bool flag();
    QString text(qsizetype maxBytes);
    QByteArray bytes(qsizetype maxBytes);
    // Every field read, and nothing left over.
    bool finished() const { return m_ok && m_at == m_body.size(); }
    bool ok() const { return m_ok; }

private:
    QByteArrayView take(qsizetype size);

    QByteArrayView m_body;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace quavrel::filecheck
