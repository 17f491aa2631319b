// SIGINT and SIGTERM during a batch: the run stops taking documents, those in
// progress stop reading (their storages refuse every further read) and leave
// nothing behind, and the run ends with 128 + the signal's number. A second
// signal ends it at once, removing the named parts of the documents not done
// (leftover_files.h).
#pragma once

#include <atomic>

namespace sdctool {

class Interruption {
public:
    Interruption();   // catches the two signals from now on
    ~Interruption();  // and gives them back their former handling
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Set by the signal handler; the storages watch it.
    [[nodiscard]] static const std::atomic<bool>& flag();
    [[nodiscard]] static bool happened() { return flag().load(); }
    // The signal that came (0 when none did), and its name.
    [[nodiscard]] static int signal();
    [[nodiscard]] static const char* signalName();
};

}  // namespace sdctool
