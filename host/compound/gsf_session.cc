#include "gsf_session.h"

#include <gsf/gsf-utils.h>

#include <mutex>

namespace sdchost {

void EnsureGsfReady() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

std::string TakeGsfError(GError* error, const char* fallback) {
    if (error == nullptr) return fallback;
    std::string message = error->message != nullptr ? error->message : fallback;
    g_error_free(error);
    return message;
}

}  // namespace sdchost
