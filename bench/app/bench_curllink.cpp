// SPDX-License-Identifier: GPL-3.0-or-later
// What linking libcurl costs at start: a program linked against the same Qt Widgets and
// WebEngine libraries as Quavrel, with and without libcurl, started many times, interleaved
// (A B, B A, ...). Measured is the CPU time until main() (the dynamic loader's loading and
// relocating, and the constructors), read by the process itself on its own CPU clock, and the
// process's whole CPU time as its parent sees it. With the program's own CPU time until its
// home page completes (bench_startup's "program" figure, in ms) the cost is also given as a
// share of the start.
//
// Usage: bench_curllink [runs] [program-cpu-ms]   (default 400 runs)

#include "bench/median.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Run {
    double mainMs = 0;  // CPU time until main()
    double totalMs = 0; // the whole process, exit included
    int objects = 0;
};

struct Variant {
    const char *name;
    const char *exe;
    std::vector<Run> runs;
};

// Starts `exe` and reads what it prints; `env` replaces the environment when given.
bool runOnce(const char *exe, Run &run, char **env, std::string *errors = nullptr) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    char *argv[] = {const_cast<char *>(exe), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, exe, &actions, nullptr, argv, env ? env : environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    std::string text, diagnostics;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        diagnostics.append(buffer, size_t(n));
    close(out[0]);
    close(err[0]);
    if (failed)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (errors)
        *errors = diagnostics;
    long long ns = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lld %d", &ns, &run.objects) != 2)
        return false;
    const auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.mainMs = ns / 1e6;
    run.totalMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return true;
}

using quavrel::bench::median;

// The loader's own account of one start (LD_DEBUG=statistics), the lines that count.
void printLoaderStatistics(const Variant &variant) {
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_DEBUG", 8) != 0)
            env.push_back(*e);
    std::string setting = "LD_DEBUG=statistics";
    env.push_back(setting.data());
    env.push_back(nullptr);
    Run run;
    std::string errors;
    if (!runOnce(variant.exe, run, env.data(), &errors))
        return;
    std::printf("  %s:\n", variant.name);
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        end = end == std::string::npos ? errors.size() : end;
        const std::string line = errors.substr(start, end - start);
        if (line.find("total startup time") != std::string::npos ||
            line.find("relocation") != std::string::npos ||
            line.find("objects loaded") != std::string::npos) {
            const size_t colon = line.find(':');
            std::printf("   %s\n", line.substr(colon == std::string::npos ? 0 : colon + 1).c_str());
        }
        start = end + 1;
    }
}

} // namespace

int main(int argc, char *argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    const double programMs = argc > 2 ? std::atof(argv[2]) : 0;
    Variant variants[] = {{"without libcurl", LINKPROBE_EXE, {}},
                          {"with libcurl", LINKPROBE_CURL_EXE, {}}};
    for (int i = 0; i < runs; ++i) {
        // Every other round starts with the other one, so that neither always goes first.
        for (int k = 0; k < 2; ++k) {
            Variant &v = variants[(i + k) % 2];
            Run run;
            if (!runOnce(v.exe, run, nullptr))
                return std::fprintf(stderr, "bench_curllink: %s did not run\n", v.exe), 1;
            v.runs.push_back(run);
        }
    }

    std::printf("a program linked against Quavrel's Qt libraries, %d interleaved runs\n", runs);
    std::printf("  %-16s %9s %22s %24s\n", "", "objects", "CPU until main (median)",
                "CPU, whole process (median)");
    for (const Variant &v : variants) {
        std::vector<double> main, total;
        for (const Run &r : v.runs) {
            main.push_back(r.mainMs);
            total.push_back(r.totalMs);
        }
        std::printf("  %-16s %9d %19.2f ms %21.2f ms\n", v.name, v.runs.front().objects,
                    median(main), median(total));
    }
    std::vector<double> mainCost, totalCost, ratio;
    for (int i = 0; i < runs; ++i) {
        const Run &without = variants[0].runs[size_t(i)];
        const Run &with = variants[1].runs[size_t(i)];
        mainCost.push_back(with.mainMs - without.mainMs);
        totalCost.push_back(with.totalMs - without.totalMs);
        ratio.push_back(with.mainMs / without.mainMs);
    }
    std::printf("\nlibcurl's cost, median of the pairwise differences\n");
    std::printf("  until main %.2f ms (%.3fx), whole process %.2f ms\n", median(mainCost),
                median(ratio), median(totalCost));
    if (programMs > 0)
        std::printf(
            "  against the program's %.1f ms of CPU until its home page completes: %.2f %%\n",
            programMs, 100 * median(mainCost) / programMs);

    std::printf("\nthe dynamic loader's statistics, one start each\n");
    for (const Variant &v : variants)
        printLoaderStatistics(v);
    return 0;
}
