#include "flushed_output.h"

#include "archive/exit_status.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace sdctool {

int Flushed(int status) {
    // The stream keeps no reason of its own; errno still holds the failed write's.
    const bool failedBefore = !std::cout;
    const int earlier = errno;
    std::cout.flush();
    if (std::cout) return status;
    const int reason = failedBefore ? earlier : errno;
    std::cerr << "sdcfilter: writing the output failed ("
              << (reason != 0 ? std::strerror(reason) : "an error of the output") << ")\n";
    return kExitOutput;
}

}  // namespace sdctool
