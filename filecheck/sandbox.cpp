// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/sandbox.h"

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quavrel::filecheck {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif
#else
constexpr bool AddressSanitized = false;
#endif

// A song's check and tags, and a cover's decoding, need far less; a file that makes a parser
// ask for more is refused by the allocator, not given the machine.
constexpr rlim_t AddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t OpenFiles = 32;

bool limit(int resource, rlim_t value) {
    const rlimit limits{value, value};
    return ::setrlimit(resource, &limits) == 0;
}

QString failed(const char *step, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)));
}

// Everything not named here is refused with EPERM: open, socket, connect, execve, ptrace,
// kill and the rest fail where they are called rather than end the helper mid-reply.
bool allowOnly(scmp_filter_ctx filter) {
    const auto allow = [filter](int call) {
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    };
    const int plain[] = {
        SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev),
        SCMP_SYS(pread64), SCMP_SYS(pwrite64), SCMP_SYS(lseek), SCMP_SYS(close),
        SCMP_SYS(fstat), SCMP_SYS(ftruncate), SCMP_SYS(fallocate), SCMP_SYS(fsync),
        SCMP_SYS(fdatasync), SCMP_SYS(fcntl), SCMP_SYS(dup),
        SCMP_SYS(recvmsg), SCMP_SYS(sendmsg), SCMP_SYS(poll), SCMP_SYS(ppoll),
        SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
        SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
        SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(getrusage),
        SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
        SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom),
        SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack), SCMP_SYS(exit), SCMP_SYS(exit_group),
        // A new thread's event loop wakes itself through these; neither names a file.
        SCMP_SYS(eventfd2), SCMP_SYS(pipe2),
    };
    for (const int call : plain)
        if (!allow(call))
            return false;
    const auto allowWhen = [filter](int call, scmp_arg_cmp condition) {
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
    };
    const auto allowWhenBoth = [filter](int call, scmp_arg_cmp first, scmp_arg_cmp second) {
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 2, first, second) == 0;
    };
    // Memory that is never executable; the code the helper runs was all mapped before.
    const scmp_arg_cmp notExecutable = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    // fstat of a descriptor, never a look-up by name.
    const scmp_arg_cmp byDescriptor = SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH);
    // Threads of its own (Qt scales large images on several), never a new process.
    const scmp_arg_cmp thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD);
    const scmp_arg_cmp self = SCMP_A0(SCMP_CMP_EQ, 0);
    const bool conditional =
        allowWhen(SCMP_SYS(mmap), notExecutable) && allowWhen(SCMP_SYS(mprotect), notExecutable) &&
        allowWhen(SCMP_SYS(newfstatat), byDescriptor) && allowWhen(SCMP_SYS(clone), thread) &&
        // Its own limits: read any, and set the one on CPU time, never raise the others.
        allowWhenBoth(SCMP_SYS(prlimit64), self, SCMP_A2(SCMP_CMP_EQ, 0)) &&
        allowWhenBoth(SCMP_SYS(prlimit64), self, SCMP_A1(SCMP_CMP_EQ, RLIMIT_CPU)) &&
        // Threads are named for debuggers.
        allowWhen(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)) &&
        // abort() signals the process itself.
        allowWhen(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(::getpid())));
    // glibc starts threads with clone3 when it can, whose flags no filter can see: told it is
    // not there, it falls back to clone.
    return conditional &&
           seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
}

} // namespace

bool enterSandbox(QString *error) {
    if (!AddressSanitized && !limit(RLIMIT_AS, AddressSpaceBytes)) {
        *error = failed("RLIMIT_AS", errno);
        return false;
    }
    if (!limit(RLIMIT_NOFILE, OpenFiles) || !limit(RLIMIT_CORE, 0)) {
        *error = failed("setrlimit", errno);
        return false;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *error = failed("PR_SET_NO_NEW_PRIVS", errno);
        return false;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) {
        *error = QStringLiteral("seccomp_init failed");
        return false;
    }
    const bool built = allowOnly(filter);
    const int loaded = built ? seccomp_load(filter) : -1;
    seccomp_release(filter);
    if (!built || loaded != 0) {
        *error = built ? failed("seccomp_load", -loaded) : QStringLiteral("seccomp rules failed");
        return false;
    }
    return true;
}

void limitCpuFromNow(std::chrono::seconds limit) {
    rusage used{};
    if (::getrusage(RUSAGE_SELF, &used) != 0)
        return;
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    rlimit limits{};
    if (::getrlimit(RLIMIT_CPU, &limits) != 0)
        return;
    // The hard limit stays: an unprivileged process could never raise it again.
    limits.rlim_cur = std::min(limits.rlim_max, spent + rlim_t(limit.count()));
    ::setrlimit(RLIMIT_CPU, &limits);
}

} // namespace quavrel::filecheck
