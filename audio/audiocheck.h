// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/audioformat.h"
#include "audio/spectrumcheck.h"

#include <QByteArray>
#include <QString>

namespace quavrel {

// What a file is, judged by its own bytes: never by its name or what a server called it.
struct AudioCheck {
    bool isAudio = false;
    AudioFormat format = AudioFormat::None;
    bool lossless = false;
    int bitrateKbps = 0;
    int sampleRateHz = 0;
    int bitDepth = 0; // 0 for a lossy codec, which has none
    int lengthMs = 0;
    // Of a lossless file, what its sound shows (the file-check helper measures it); else
    // nothing measured.
    SpectrumCheck spectrum;
    int lengthSeconds() const { return (lengthMs + 500) / 1000; }
    QString codec() const { return audioFormatName(format); }
};

// Audio only when the bytes start as a known container, there is sound after its headers
// and tags, and TagLib reads a length, a bitrate and a sample rate from it. Safe to call
// from any thread.
AudioCheck checkAudio(const QString &path);
// The same over an open file, read through a descriptor of its own: `fd` stays open and
// keeps its offset's meaning to nobody (callers read it by position).
AudioCheck checkAudioFile(int fd);
// The same over bytes in memory.
AudioCheck checkAudioBytes(const QByteArray &bytes);

} // namespace quavrel
