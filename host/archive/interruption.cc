/*
 * Turns the first SIGINT or SIGTERM into a flag that the run polls, and the second into an
 * immediate end of the process. The state is global because a handler receives only the signal's
 * number, and it stays set after the object is gone.
 */
#include "archive/interruption.h"

#include "archive/exit_status.h"
#include "archive/leftover_files.h"

#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#define SDC_WRITE _write
#else
#include <unistd.h>
#define SDC_WRITE ::write
#endif

namespace sdctool {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> caught{0};
// A lock taken in the handler could wait forever on the very thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

using Handler = void (*)(int);
Handler formerInterrupt = SIG_DFL;
Handler formerTerminate = SIG_DFL;

constexpr char kAtOnce[] = "\nsdcfilter: interrupted again; stopping at once, nothing half-done is kept\n";

// The second signal ends the run here and now, the documents in progress
// with it: their named parts go first (unnamed files vanish with the process).
[[noreturn]] void EndAtOnce() {
    RemoveLeftovers();
    (void)!SDC_WRITE(2, kAtOnce, sizeof kAtOnce - 1);
    // _Exit runs no destructors or exit handlers, which could not be run from a signal handler.
    std::_Exit(kExitSignalBase + caught.load());
}

extern "C" void Caught(int number) {
    int none = 0;
    // Succeeds only while caught is 0, so SIGINT followed by SIGTERM is reported as SIGINT. It
    // comes before the flag, so whoever sees the flag set also finds the number.
    caught.compare_exchange_strong(none, number);
    if (interrupted.exchange(true)) EndAtOnce();
}

}  // namespace

Interruption::Interruption() {
    formerInterrupt = std::signal(SIGINT, Caught);
    formerTerminate = std::signal(SIGTERM, Caught);
}

Interruption::~Interruption() {
    // SIG_ERR means the former handling was never learned, and it cannot be installed as a
    // handler.
    std::signal(SIGINT, formerInterrupt == SIG_ERR ? SIG_DFL : formerInterrupt);
    std::signal(SIGTERM, formerTerminate == SIG_ERR ? SIG_DFL : formerTerminate);
}

const std::atomic<bool>& Interruption::flag() { return interrupted; }
int Interruption::signal() { return caught.load(); }

const char* Interruption::signalName() {
    switch (caught.load()) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}

}  // namespace sdctool
