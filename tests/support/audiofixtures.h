// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quavrel::test {

// Real audio made at test time by the encoders scripts/deps installs: a 440 Hz tone of
// `seconds` through sox, then through `encoder` unless it is empty (the WAV itself).
// `encoder` is a command line in which %in and %out stand for the files, e.g.
// {"flac", "--silent", "-o", "%out", "%in"}. Empty, with the reason in `error`, when a tool
// is missing or fails.
QByteArray encodedTone(const QStringList &encoder, const QString &suffix, int seconds,
                       int sampleRate, int bits, QString *error);

// Common cases.
QByteArray flacTone(int seconds = 3, QString *error = nullptr);
QByteArray mp3Tone(int kbps, int seconds = 3, QString *error = nullptr);
// Ten seconds of white noise at 44.1 kHz as FLAC: whole, or through lame at `lameKbps` and
// back when that is not 0 (a "lossless" file made from an MP3, its treble cut).
QByteArray noiseFlac(int lameKbps, QString *error = nullptr);

} // namespace quavrel::test
