// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only, Qt Core alone: the file-check protocol carries a format without linking
// TagLib's side of audio/.

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>

namespace quavrel {

// What a file's bytes say it is, as the audio check finds it; everything after the check
// (its tags, its extension, the name shown) goes by this, never by a name again.
enum class AudioFormat { None, Mp3, Flac, Aac, Alac, Vorbis, Opus, Wav, Ape };

// The container TagLib opens a format's file as; AAC and ALAC share MP4's.
enum class TagKind { None, Mpeg, Flac, Mp4, Vorbis, Opus, Wav, Ape };

struct AudioFormatTraits {
    AudioFormat format;
    const char *name; // as shown, and as the file-check helper sends it
    const char *extension;
    TagKind tagKind;
};

inline constexpr std::array<AudioFormatTraits, 8> AudioFormats = {{
    {AudioFormat::Mp3, "MP3", ".mp3", TagKind::Mpeg},
    {AudioFormat::Flac, "FLAC", ".flac", TagKind::Flac},
    {AudioFormat::Aac, "AAC", ".m4a", TagKind::Mp4},
    {AudioFormat::Alac, "ALAC", ".m4a", TagKind::Mp4},
    {AudioFormat::Vorbis, "Vorbis", ".ogg", TagKind::Vorbis},
    {AudioFormat::Opus, "Opus", ".opus", TagKind::Opus},
    {AudioFormat::Wav, "WAV", ".wav", TagKind::Wav},
    {AudioFormat::Ape, "APE", ".ape", TagKind::Ape},
}};

// The traits of `format`; none for AudioFormat::None.
inline const AudioFormatTraits *audioFormatTraits(AudioFormat format) {
    for (const AudioFormatTraits &traits : AudioFormats)
        if (traits.format == format)
            return &traits;
    return nullptr;
}

// "FLAC", "MP3", "AAC", "ALAC", "Vorbis", "Opus", "WAV" or "APE"; empty for None.
inline QString audioFormatName(AudioFormat format) {
    const AudioFormatTraits *traits = audioFormatTraits(format);
    return traits ? QString::fromLatin1(traits->name) : QString();
}

// ".flac", ".mp3", ".m4a", ".ogg", ".opus", ".wav" or ".ape"; empty for None.
inline QString audioFormatExtension(AudioFormat format) {
    const AudioFormatTraits *traits = audioFormatTraits(format);
    return traits ? QString::fromLatin1(traits->extension) : QString();
}

inline TagKind audioFormatTagKind(AudioFormat format) {
    const AudioFormatTraits *traits = audioFormatTraits(format);
    return traits ? traits->tagKind : TagKind::None;
}

// The format `name` (as audioFormatName gives it, in its case) names; None for any other text.
inline AudioFormat audioFormatNamed(QStringView name) {
    for (const AudioFormatTraits &traits : AudioFormats)
        if (name == QLatin1String(traits.name))
            return traits.format;
    return AudioFormat::None;
}

} // namespace quavrel
