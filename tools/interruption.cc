/*
 * Notes SIGINT and SIGTERM in lock-free atomics while an Interruption lives, so that running work
 * can look at flag() and end in its own time. The state belongs to the whole process and is not
 * reset when the object goes.
 */
#include "interruption.h"

#include <csignal>

namespace sdctool {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> caught{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

using Handler = void (*)(int);
Handler formerInterrupt = SIG_DFL;
Handler formerTerminate = SIG_DFL;

extern "C" void Caught(int number) {
    int none = 0;
    // Replaces only 0, so the first signal keeps its place, and it is stored before the flag is
    // raised.
    caught.compare_exchange_strong(none, number);
    interrupted.store(true);
}

}  // namespace

Interruption::Interruption() {
    formerInterrupt = std::signal(SIGINT, Caught);
    formerTerminate = std::signal(SIGTERM, Caught);
}

Interruption::~Interruption() {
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
