// SPDX-License-Identifier: GPL-3.0-or-later
// Built twice for bench_curllink, linked against the program's Qt libraries with and without
// libcurl, and referencing none of them: all it does before main() is the dynamic loader's work
// and the libraries' constructors. Prints the CPU time spent by then and the objects loaded.
#include <link.h>

#include <cstdio>
#include <ctime>

int main() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    int objects = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *, size_t, void *count) { return ++*static_cast<int *>(count), 0; },
        &objects);
    std::printf("%lld %d\n", static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec,
                objects);
    return 0;
}
