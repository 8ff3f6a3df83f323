// SPDX-License-Identifier: GPL-3.0-or-later
// findText against memmem over the same texts, in one run. Bytes per second is the figure to
// compare; the text sizes show how the time grows.

#include "platform/textprimitives/textprimitives.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string.h> // memmem
#include <string>

using namespace quavrel;

namespace {

constexpr std::string_view Needle = "http://music.test/song/12345/";
constexpr std::string_view NeedleCapitals = "HTTP://MUSIC.TEST/SONG/12345/";

// Page-like ASCII with some capitals; the needle stands only at the very end.
const std::string &asciiText(size_t size) {
    static std::map<size_t, std::string> cache;
    std::string &text = cache[size];
    if (text.empty()) {
        static constexpr std::string_view alphabet =
            "abcdefghijklmnopqrstuvwxyz     ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<>/=\":.-_";
        std::mt19937 random(42);
        text.resize(size - Needle.size());
        for (char &c : text)
            c = alphabet[random() % alphabet.size()];
        text.append(Needle);
    }
    return text;
}

// Two-byte characters with ASCII mixed in; the sought character pair closes the text.
const std::string &gbkText(size_t size) {
    static std::string text;
    if (text.empty()) {
        std::mt19937 random(7);
        while (text.size() + 8 < size) {
            if (random() % 4 == 0) {
                text.push_back(static_cast<char>('a' + random() % 26));
            } else {
                text.push_back(static_cast<char>(0xB0 + random() % 0x28));
                text.push_back(static_cast<char>(0xA1 + random() % 0x5E));
            }
        }
        text.append("\xD2\xFD\xBA\xC5");
    }
    return text;
}

constexpr std::string_view GbkNeedle = "\xD2\xFD\xBA\xC5";

// Every other byte is a hit on a trailing byte, and the one real match closes the text.
const std::string &trailingHitText(size_t size) {
    static std::map<size_t, std::string> cache;
    std::string &text = cache[size];
    if (text.empty()) {
        while (text.size() + 4 < size)
            text.append("\xB0\xA1");
        text.append("x\xA1\xB0");
    }
    return text;
}

void setBytes(benchmark::State &state, size_t size) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void memmemOver(benchmark::State &state, const std::string &text, std::string_view needle) {
    for (auto _ : state) {
        const void *hit = memmem(text.data(), text.size(), needle.data(), needle.size());
        benchmark::DoNotOptimize(hit);
    }
    setBytes(state, text.size());
}

void findOver(benchmark::State &state, const std::string &text, std::string_view needle,
              bool ignoreCase) {
    int found = 0;
    for (auto _ : state) {
        found = findText(text, needle, 1, ignoreCase);
        benchmark::DoNotOptimize(found);
    }
    if (found == NotFound)
        state.SkipWithError("needle not found");
    setBytes(state, text.size());
}

void BM_Memmem(benchmark::State &state) {
    memmemOver(state, asciiText(static_cast<size_t>(state.range(0))), Needle);
}

void BM_FindText(benchmark::State &state) {
    findOver(state, asciiText(static_cast<size_t>(state.range(0))), Needle, false);
}

void BM_FindTextIgnoreCase(benchmark::State &state) {
    findOver(state, asciiText(static_cast<size_t>(state.range(0))), NeedleCapitals, true);
}

constexpr size_t Big = size_t{16} << 20;

void BM_MemmemGbk(benchmark::State &state) {
    memmemOver(state, gbkText(Big), GbkNeedle);
}

void BM_FindTextGbk(benchmark::State &state) {
    findOver(state, gbkText(Big), GbkNeedle, false);
}

void BM_FindTextGbkIgnoreCase(benchmark::State &state) {
    findOver(state, gbkText(Big), GbkNeedle, true);
}

// memmem has no notion of characters: it stops at the first trailing-byte hit, so the
// reference here is memmem for a pair that never occurs in the text.
void BM_MemmemTrailingHits(benchmark::State &state) {
    memmemOver(state, trailingHitText(static_cast<size_t>(state.range(0))), "\xA1\xA2");
}

void BM_FindTextTrailingHits(benchmark::State &state) {
    findOver(state, trailingHitText(static_cast<size_t>(state.range(0))), "\xA1\xB0", false);
}

// A periodic text against a needle that almost matches everywhere.
const std::string &periodicText() {
    static std::string text;
    if (text.empty())
        text = std::string(Big - 101, 'a') + std::string(100, 'a') + "b";
    return text;
}

const std::string &periodicNeedle() {
    static const std::string needle = std::string(100, 'a') + "b";
    return needle;
}

void BM_MemmemPeriodic(benchmark::State &state) {
    memmemOver(state, periodicText(), periodicNeedle());
}

void BM_FindTextPeriodic(benchmark::State &state) {
    findOver(state, periodicText(), periodicNeedle(), false);
}

void BM_FindTextPeriodicIgnoreCase(benchmark::State &state) {
    static const std::string needle = std::string(100, 'A') + "B";
    findOver(state, periodicText(), needle, true);
}

// replaceSubtext searches once a match: with a match every few bytes, each search must cost
// about the bytes it passes, with or without case folding.
const std::string &denseText(size_t size) {
    static std::map<size_t, std::string> cache;
    std::string &text = cache[size];
    if (text.empty())
        while (text.size() < size)
            text.append("id=1;");
    return text;
}

void replaceOver(benchmark::State &state, std::string_view sought, bool caseSensitive) {
    const std::string &text = denseText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Text replaced = replaceSubtext(text, sought, "#", 1, -1, caseSensitive);
        benchmark::DoNotOptimize(replaced);
    }
    setBytes(state, text.size());
}

void BM_ReplaceDense(benchmark::State &state) {
    replaceOver(state, "id", true);
}

void BM_ReplaceDenseIgnoreCase(benchmark::State &state) {
    replaceOver(state, "ID", false);
}

} // namespace

BENCHMARK(BM_Memmem)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindText)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTextIgnoreCase)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemmemGbk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTextGbk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTextGbkIgnoreCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemmemTrailingHits)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTextTrailingHits)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemmemPeriodic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTextPeriodic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTextPeriodicIgnoreCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceDense)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceDenseIgnoreCase)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 20)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
