// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/spectrumanalysis.h"

#include "filecheck/spectrumshelf.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fftw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include <sys/stat.h>
#include <unistd.h>

namespace quavrel::filecheck {

namespace {

// A file may not make the decoder read or decode more than this for one window (a seek that
// lands far off, packets of nothing) before the window is given up.
constexpr int PacketsPerWindow = 2048;
constexpr qint64 SamplesPerWindowAtMost = qint64(SpectrumWindowSamples) * 64;
constexpr int MostChannels = 32;
constexpr int IoBufferBytes = 64 * 1024;

// The demuxer each lossless format is read with, and no other: nothing is probed.
const char *demuxerOf(AudioFormat format) {
    switch (format) {
    case AudioFormat::Flac: return "flac";
    case AudioFormat::Wav: return "wav";
    case AudioFormat::Ape: return "ape";
    case AudioFormat::Alac: return "mov";
    default: return nullptr;
    }
}

// The decoders a lossless file may ask for; anything else in its container is refused.
bool losslessCodec(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_APE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
        return true;
    default:
        return false;
    }
}

// The file's bytes as FFmpeg reads them: by position from the descriptor, or from memory.
struct Source {
    int fd = -1;
    QByteArrayView bytes;
    qint64 size = 0;
    qint64 at = 0;
};

int readPacket(void *opaque, uint8_t *buffer, int size) {
    auto *source = static_cast<Source *>(opaque);
    const qint64 left = source->size - source->at;
    if (left <= 0 || size <= 0)
        return AVERROR_EOF;
    const int wanted = int(std::min<qint64>(size, left));
    ssize_t got = 0;
    if (source->fd >= 0) {
        do
            got = ::pread(source->fd, buffer, std::size_t(wanted), off_t(source->at));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return AVERROR(EIO);
        if (got == 0)
            return AVERROR_EOF;
    } else {
        std::memcpy(buffer, source->bytes.data() + source->at, std::size_t(wanted));
        got = wanted;
    }
    source->at += got;
    return int(got);
}

int64_t seekTo(void *opaque, int64_t offset, int whence) {
    auto *source = static_cast<Source *>(opaque);
    whence &= ~AVSEEK_FORCE;
    qint64 to = 0;
    switch (whence) {
    case AVSEEK_SIZE: return source->size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = source->at + offset; break;
    case SEEK_END: to = source->size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    source->at = to;
    return to;
}

struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct IoCloser {
    void operator()(AVIOContext *io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketCloser {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// One sample of `channel` in `frame`, as a float of full scale 1; 0 for a format not read.
float sampleAt(const AVFrame *frame, int channel, int index) {
    const auto format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t *plane = frame->extended_data[planar ? channel : 0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (float(plane[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const int16_t *>(plane)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return float(double(reinterpret_cast<const int32_t *>(plane)[at]) / 2147483648.0);
    case AV_SAMPLE_FMT_FLT: {
        const float value = reinterpret_cast<const float *>(plane)[at];
        return std::isfinite(value) ? std::clamp(value, -4.0f, 4.0f) : 0.0f;
    }
    case AV_SAMPLE_FMT_DBL: {
        const double value = reinterpret_cast<const double *>(plane)[at];
        return std::isfinite(value) ? float(std::clamp(value, -4.0, 4.0)) : 0.0f;
    }
    default: return 0.0f;
    }
}

bool readableSamples(int format) {
    switch (av_get_packed_sample_fmt(AVSampleFormat(format))) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        return true;
    default:
        return false;
    }
}

// The transform of one window: Hann-windowed, its power per bin.
class Transform {
public:
    Transform()
        : m_in(fftwf_alloc_real(SpectrumWindowSamples)),
          m_out(fftwf_alloc_complex(SpectrumWindowSamples / 2 + 1)),
          m_plan(m_in && m_out ? fftwf_plan_dft_r2c_1d(SpectrumWindowSamples, m_in, m_out,
                                                        FFTW_ESTIMATE | FFTW_DESTROY_INPUT)
                               : nullptr),
          m_window(SpectrumWindowSamples) {
        double sum = 0;
        for (int i = 0; i < SpectrumWindowSamples; ++i) {
            m_window[std::size_t(i)] =
                float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / SpectrumWindowSamples));
            sum += m_window[std::size_t(i)];
        }
        // A full-scale sine reads about 1 in its bin.
        m_scale = 4.0 / (sum * sum);
    }
    ~Transform() {
        if (m_plan)
            fftwf_destroy_plan(m_plan);
        fftwf_free(m_in);
        fftwf_free(m_out);
    }
    Transform(const Transform &) = delete;
    Transform &operator=(const Transform &) = delete;

    bool ok() const { return m_plan != nullptr; }

    std::vector<float> power(const std::vector<float> &samples) {
        for (int i = 0; i < SpectrumWindowSamples; ++i)
            m_in[i] = samples[std::size_t(i)] * m_window[std::size_t(i)];
        fftwf_execute(m_plan);
        std::vector<float> bins(SpectrumWindowSamples / 2 + 1);
        for (std::size_t k = 0; k < bins.size(); ++k)
            bins[k] = float((double(m_out[k][0]) * m_out[k][0] + double(m_out[k][1]) * m_out[k][1]) *
                            m_scale);
        return bins;
    }

private:
    float *m_in;
    fftwf_complex *m_out;
    fftwf_plan m_plan;
    std::vector<float> m_window;
    double m_scale = 1;
};

class WindowReader {
public:
    WindowReader(AVFormatContext *format, AVCodecContext *codec, int stream)
        : m_format(format), m_codec(codec), m_stream(stream), m_packet(av_packet_alloc()),
          m_frame(av_frame_alloc()) {}

    bool ok() const { return m_packet && m_frame; }

    // Fills `samples` with the song's sound (its channels mixed) from `start` (in the
    // stream's time base; AV_NOPTS_VALUE: from where reading stands). False when the file
    // gives no whole window there.
    bool read(int64_t start, std::vector<float> &samples) {
        samples.clear();
        if (start != AV_NOPTS_VALUE) {
            if (av_seek_frame(m_format, m_stream, start, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            avcodec_flush_buffers(m_codec);
            m_ended = false;
        }
        qint64 decoded = 0;
        for (int packets = 0; packets < PacketsPerWindow && !m_ended; ++packets) {
            const int got = av_read_frame(m_format, m_packet.get());
            if (got < 0) {
                m_ended = true;
                avcodec_send_packet(m_codec, nullptr); // what the decoder holds still comes
            } else if (m_packet->stream_index != m_stream) {
                av_packet_unref(m_packet.get());
                continue;
            } else {
                const int sent = avcodec_send_packet(m_codec, m_packet.get());
                av_packet_unref(m_packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    continue; // a damaged packet: the next may decode
            }
            while (avcodec_receive_frame(m_codec, m_frame.get()) == 0) {
                const bool full = take(start, samples);
                decoded += m_frame->nb_samples;
                av_frame_unref(m_frame.get());
                if (full)
                    return true;
                if (decoded > SamplesPerWindowAtMost)
                    return false;
            }
        }
        return false;
    }

private:
    // Adds the frame's samples from `start` on; true once the window is full.
    bool take(int64_t start, std::vector<float> &samples) {
        const AVFrame *frame = m_frame.get();
        const int channels = frame->ch_layout.nb_channels;
        if (channels <= 0 || channels > MostChannels || frame->nb_samples <= 0 ||
            !readableSamples(frame->format))
            return false;
        int from = 0;
        const int64_t pts = frame->best_effort_timestamp;
        const AVRational base = m_format->streams[m_stream]->time_base;
        if (start != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && samples.empty() && pts < start &&
            base.num > 0 && base.den > 0 && frame->sample_rate > 0) {
            const int64_t skip =
                av_rescale_q(start - pts, base, AVRational{1, frame->sample_rate});
            from = int(std::clamp<int64_t>(skip, 0, frame->nb_samples));
        }
        for (int i = from; i < frame->nb_samples && samples.size() < SpectrumWindowSamples; ++i) {
            float mixed = 0;
            for (int c = 0; c < channels; ++c)
                mixed += sampleAt(frame, c, i);
            samples.push_back(mixed / float(channels));
        }
        return samples.size() >= SpectrumWindowSamples;
    }

    AVFormatContext *m_format;
    AVCodecContext *m_codec;
    int m_stream;
    std::unique_ptr<AVPacket, PacketCloser> m_packet;
    std::unique_ptr<AVFrame, FrameCloser> m_frame;
    bool m_ended = false;
};

SpectrumCheck analyse(Source source, AudioFormat format, int lengthMs) {
    const char *demuxer = demuxerOf(format);
    const AVInputFormat *input = demuxer ? av_find_input_format(demuxer) : nullptr;
    if (!input || source.size <= 0)
        return {};
    // A hostile file's complaints are nobody's business.
    av_log_set_level(AV_LOG_QUIET);
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferBytes));
    std::unique_ptr<AVIOContext, IoCloser> io(
        buffer ? avio_alloc_context(buffer, IoBufferBytes, 0, &source, readPacket, nullptr, seekTo)
               : nullptr);
    if (!io) {
        av_free(buffer);
        return {};
    }
    AVFormatContext *opened = avformat_alloc_context();
    if (!opened)
        return {};
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Headers only: the lossless containers say what the stream is without decoding any of it.
    opened->probesize = 1 << 20;
    opened->max_analyze_duration = 0;
    if (avformat_open_input(&opened, nullptr, input, nullptr) < 0)
        return {}; // it frees the context it was given
    const std::unique_ptr<AVFormatContext, FormatCloser> container(opened);

    // The first sound there is (FFmpeg's own choice wants a rate the FLAC reader leaves to
    // the decoder).
    int stream = -1;
    for (unsigned i = 0; i < opened->nb_streams && stream < 0; ++i)
        if (opened->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = int(i);
    if (stream < 0)
        return {};
    const AVStream *audio = opened->streams[stream];
    const AVCodecParameters *parameters = audio->codecpar;
    if (!losslessCodec(parameters->codec_id))
        return {};
    const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, CodecCloser> codec(decoder ? avcodec_alloc_context3(decoder)
                                                               : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0)
        return {};
    codec->thread_count = 1; // the sandbox lets threads through, but one is enough
    // FLAC's rate and channels are known once its decoder has read the stream's header.
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0 || codec->sample_rate < 8000 ||
        codec->sample_rate > 768000 || codec->ch_layout.nb_channels <= 0 ||
        codec->ch_layout.nb_channels > MostChannels)
        return {};
    const int sampleRate = codec->sample_rate;

    // Where the windows go: spread evenly over the song, each in the middle of its share.
    int64_t duration = audio->duration;
    const AVRational base = audio->time_base;
    if (base.num <= 0 || base.den <= 0)
        return {};
    if (duration == AV_NOPTS_VALUE || duration <= 0)
        duration = lengthMs > 0 ? av_rescale_q(lengthMs, AVRational{1, 1000}, base) : 0;
    const int64_t first = audio->start_time != AV_NOPTS_VALUE ? audio->start_time : 0;
    const int64_t windowLength =
        av_rescale_q(SpectrumWindowSamples, AVRational{1, sampleRate}, base);

    Transform transform;
    WindowReader reader(opened, codec.get(), stream);
    if (!transform.ok() || !reader.ok())
        return {};
    WindowSpectra spectra;
    spectra.sampleRateHz = sampleRate;
    std::vector<float> samples;
    samples.reserve(SpectrumWindowSamples);
    for (int i = 0; i < SpectrumWindows; ++i) {
        // A song too short (or of no length known) for windows apart has them one after another.
        int64_t start = AV_NOPTS_VALUE;
        if (duration > windowLength * SpectrumWindows)
            start = first + av_rescale(duration - windowLength, 2 * i + 1, 2 * SpectrumWindows);
        if (reader.read(start, samples))
            spectra.windows.push_back(transform.power(samples));
        else if (start == AV_NOPTS_VALUE)
            break; // the song has ended
    }
    return judgeSpectra(spectra);
}

} // namespace

SpectrumCheck analyseSpectrum(int fd, AudioFormat format, int lengthMs) {
    struct stat file {};
    if (fd < 0 || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return {};
    Source source;
    source.fd = fd;
    source.size = file.st_size;
    return analyse(source, format, lengthMs);
}

SpectrumCheck analyseSpectrumBytes(QByteArrayView bytes, AudioFormat format, int lengthMs) {
    Source source;
    source.bytes = bytes;
    source.size = bytes.size();
    return analyse(source, format, lengthMs);
}

} // namespace quavrel::filecheck
