// Names for the command's temporary files: random, so that nothing can be
// planted at them ahead of time, and (where the system has one) the path
// under which an open descriptor's own file is reached.
#pragma once

#include <cstddef>
#include <string>

namespace sdctool {

// Random names tried before giving up: a clash is already unlikely once.
inline constexpr int kTemporaryNameAttempts = 16;

// ".sdcfilter-" and 16 random hexadecimal digits.
[[nodiscard]] std::string RandomFileName();

// "/proc/self/fd/N" when it leads to this very descriptor's file; empty where
// the system has no such path.
[[nodiscard]] std::string DescriptorPath(int descriptor);

// Writes all of it to the descriptor, or returns false with errno set.
[[nodiscard]] bool WriteAllBytes(int descriptor, const char* data, size_t size);

}  // namespace sdctool
