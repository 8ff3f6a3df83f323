// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/wireformat.h"

#include <QtEndian>

namespace quavrel::filecheck {

// Converting to little-endian before appending the four raw bytes makes the body read the same on
// any host; 1 is written as 01 00 00 00.
FrameWriter &FrameWriter::number(qint32 value) {
    const qint32 little = qToLittleEndian(value);
    m_body.append(reinterpret_cast<const char *>(&little), sizeof little);
    return *this;
}

// The length goes first, through number(), so FrameReader::bytes can read it and then take exactly
// that many bytes.
FrameWriter &FrameWriter::bytes(const QByteArray &value) {
    number(qint32(value.size()));
    m_body.append(value);
    return *this;
}

// Writing the bound as size > m_body.size() - m_at keeps m_at + size from overflowing. A failure
// sticks, so every later take returns an empty view.
QByteArrayView FrameReader::take(qsizetype size) {
    if (!m_ok || size < 0 || size > m_body.size() - m_at) {
        m_ok = false;
        return {};
    }
    const QByteArrayView part = m_body.sliced(m_at, size);
    m_at += size;
    return part;
}

qint32 FrameReader::number() {
    const QByteArrayView raw = take(sizeof(qint32));
    return m_ok ? qFromLittleEndian<qint32>(raw.data()) : 0;
}

bool FrameReader::flag() {
    const qint32 value = number();
    // Only 0 and 1 are accepted, so a 2 fails the reading rather than counting as true.
    if (value != 0 && value != 1)
        m_ok = false;
    return m_ok && value == 1;
}

QByteArray FrameReader::bytes(qsizetype maxBytes) {
    const qint32 size = number();
    // A negative size passes this check but take rejects it. A size over maxBytes fails before any
    // copy is made.
    if (size > maxBytes)
        m_ok = false;
    const QByteArrayView raw = take(size);
    return m_ok ? raw.toByteArray() : QByteArray();
}

QString FrameReader::text(qsizetype maxBytes) {
    return QString::fromUtf8(bytes(maxBytes));
}

} // namespace quavrel::filecheck
