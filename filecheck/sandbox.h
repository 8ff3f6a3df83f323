// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <chrono>

namespace quavrel::filecheck {

// Shuts the helper in before it reads a byte of anything untrusted. From then on it cannot
// open a file, make a socket or connect one, start a program, trace one or signal another,
// or map memory to run; it can read, write, seek, size and truncate the descriptors it holds
// or is handed, manage its memory and run threads of its own. Its address space, open files
// and core dumps are limited too. No way back: the rules hold until the process ends.
// False, with the reason, when a step could not be taken; the helper must not go on then.
bool enterSandbox(QString *error);

// Lets the process use at most `limit` more CPU time from now on: past it, the kernel ends it.
void limitCpuFromNow(std::chrono::seconds limit);

} // namespace quavrel::filecheck
