// SPDX-License-Identifier: GPL-3.0-or-later
// A file-check helper gone wrong, for the program's end to meet: FAKE_FILECHECK says how.
//   hang     reads the request, then never answers
//   crash    reads the request, then dies of SIGSEGV
//   garbage  answers every request with bytes that are no reply
//   huge     announces a reply larger than any frame may be

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

int main() {
    const char *how = std::getenv("FAKE_FILECHECK");
    const std::string mode = how ? how : "";
    char buffer[65536];
    for (;;) {
        if (::recv(3, buffer, sizeof buffer, 0) <= 0)
            return 0;
        if (mode == "hang")
            for (;;)
                ::pause();
        if (mode == "crash")
            ::raise(SIGSEGV);
        if (mode == "garbage") {
            const char reply[] = "\x05\x00\x00\x00nope!";
            ::send(3, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
        if (mode == "huge") {
            const char reply[] = "\xff\xff\xff\x7f";
            ::send(3, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
    }
}
