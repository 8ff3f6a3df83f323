// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/audiofixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace quavrel::test {

namespace {

// command is taken by value because takeFirst removes the program name, leaving only the
// arguments. Channels are merged so the error text holds both stdout and stderr.
bool run(QStringList command, QString *error) {
    const QString program = command.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, command);
    // An encoder that hangs is a fault of its own; it does not decide any result.
    const bool ran = process.waitForFinished(120000);
    // Success needs a normal exit with code 0; a crash or a nonzero code both fail.
    if (ran && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // error is optional. FailedToStart gives the install hint; any other failure gives the
    // program's merged output.
    if (error)
        *error = program + QStringLiteral(": ") +
                 (process.error() == QProcess::FailedToStart
                      ? QStringLiteral("not installed (scripts/deps installs it)")
                      : QString::fromLocal8Bit(process.readAll()));
    return false;
}

} // namespace

QByteArray encodedTone(const QStringList &encoder, const QString &suffix, int seconds,
                       int sampleRate, int bits, QString *error) {
    // The temporary directory and its files are removed when dir goes out of scope, after the
    // result has been read into memory.
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    const QString out = dir.filePath(QStringLiteral("tone.") + suffix);
    // sox makes a two-channel 440 Hz sine for `seconds` seconds at the given sample rate and bit
    // depth.
    if (!run({QStringLiteral("sox"), QStringLiteral("-n"), QStringLiteral("-r"),
              QString::number(sampleRate), QStringLiteral("-b"), QString::number(bits),
              QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
              QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")},
             error))
        return {};
    if (!encoder.isEmpty()) {
        QStringList command = encoder;
        // replaceInStrings also replaces text inside longer arguments, so a placeholder may be
        // part of a flag.
        command.replaceInStrings(QStringLiteral("%in"), wav);
        command.replaceInStrings(QStringLiteral("%out"), out);
        if (!run(command, error))
            return {};
    }
    // With no encoder the WAV itself is read back.
    QFile file(encoder.isEmpty() ? wav : out);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.fileName() + QStringLiteral(": not made");
        return {};
    }
    return file.readAll();
}

QByteArray flacTone(int seconds, QString *error) {
    // -f lets flac overwrite an output that is already there. The tone is 44.1 kHz, 16-bit.
    return encodedTone({"flac", "--silent", "-f", "-o", "%out", "%in"}, "flac", seconds, 44100, 16,
                       error);
}

QByteArray mp3Tone(int kbps, int seconds, QString *error) {
    // --cbr keeps every frame at `kbps`, so the file has one known bitrate.
    return encodedTone({"lame", "--silent", "--cbr", "-b", QString::number(kbps), "%in", "%out"},
                       "mp3", seconds, 44100, 16, error);
}

// The steps run in order, and the first to fail stops the chain with its reason in error. For
// example, 128 runs: noise.wav, then lame at 128 kbps to noise.mp3, then a decode to decoded.wav,
// then flac. A value of 0 or less skips both lame steps and encodes the noise WAV directly.
QByteArray noiseFlac(int lameKbps, QString *error) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("noise.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("noise.mp3"));
    const QString decoded = dir.filePath(QStringLiteral("decoded.wav"));
    const QString flac = dir.filePath(QStringLiteral("noise.flac"));
    if (!run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "10", "whitenoise",
              "vol", "0.4"},
             error))
        return {};
    if (lameKbps > 0 &&
        (!run({"lame", "--silent", "--cbr", "-b", QString::number(lameKbps), wav, mp3}, error) ||
         !run({"lame", "--silent", "--decode", mp3, decoded}, error)))
        return {};
    if (!run({"flac", "--silent", "-f", "-o", flac, lameKbps > 0 ? decoded : wav}, error))
        return {};
    QFile file(flac);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace quavrel::test
