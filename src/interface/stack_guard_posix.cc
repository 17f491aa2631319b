// The library's own handler for a damaged stack frame. The compiler's stack
// protector calls it; binding it inside the library means the host decides
// through QueryOverrunHandlerMode how the process ends.
#include "interface/host_services.h"
#include "interface/platform.h"

extern "C" [[noreturn]] __attribute__((visibility("hidden"))) void __stack_chk_fail(void) {
    if (QueryOverrunHandlerMode() != 0) sdc::platform::RaiseOverrunFailure();
    sdc::platform::ReportOverrunAndTerminate();
}
