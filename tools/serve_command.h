// `sdcfilter serve INDEX`: the command line of the HTTP server (the server
// itself lives in host/serve).
#pragma once

#include <string>
#include <vector>

namespace sdctool {

[[nodiscard]] bool IsServeCommand(const std::vector<std::string>& arguments);
// Runs it (until SIGINT or SIGTERM) and returns the exit status.
[[nodiscard]] int RunServeCommand(const std::vector<std::string>& arguments, const std::string& toolVersion);
// The command's part of --help.
[[nodiscard]] std::string ServeUsageText();

}  // namespace sdctool
