// The files of ours that stand under a name in an output folder while a
// document is not done: hidden parts being written (where the file system
// has no unnamed files, or a library writes a workbook by its path), and a
// document's files between their naming and the end of its commit. A second
// SIGINT or SIGTERM ends the run at once, from the signal handler, and
// removes them first, so that nothing half-done stays (unnamed files vanish
// with the process by themselves).
#pragma once

#include <sys/types.h>
#include <string>

namespace sdctool {

// The most remembered at once: past that a file is not remembered (and may
// stay after a second signal, as after kill -9).
inline constexpr int kMostLeftoverFiles = 4096;

// `name` in the folder of descriptor `folder`; with `device` and `inode`
// (not 0) removed only while that name is still that file. The slot to
// forget it by, or -1 when it cannot be remembered.
[[nodiscard]] int RememberLeftover(int folder, const std::string& name, dev_t device = 0, ino_t inode = 0);
void ForgetLeftover(int& slot);  // sets it to -1

// From the signal handler: only async-signal-safe calls.
void RemoveLeftovers();

}  // namespace sdctool
