// The command line of `sdcfilter`: the command, its files and options.
#pragma once

#include "compound/compound_storage.h"
#include "output_formats.h"
#include "render/value_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sdctool {

// `format`: one of the output formats, named by the command (Options::format).
enum class Command { format, info, events, convert, help, version };

struct Options {
    Command command = Command::help;
    const OutputFormat* format = nullptr;  // of Command::format
    std::vector<std::string> files;
    // csv
    std::optional<std::string> sheet;
    // json, convert --to json
    bool lines = false;
    // events
    uint64_t stopEvery = 0;
    // convert
    const OutputFormat* to = nullptr;
    std::vector<std::string> formatOptions;  // the formats' own options given, checked against --to
    std::string outputDir;
    unsigned jobs = 0;  // 0: one per processor, at most kDefaultJobsLimit
    std::optional<std::string> filesFrom;
    bool force = false;
    // common
    std::string encoding = "WINDOWS-1252";
    sdchost::DateStyle dates = sdchost::DateStyle::iso;
    std::optional<uint32_t> bufferKilobytes;
    sdchost::PositionMethods positions = sdchost::PositionMethods::bits64;
};

inline constexpr unsigned kDefaultJobsLimit = 8;
inline constexpr unsigned kMaxJobs = 256;
inline constexpr uint32_t kMaxBufferKilobytes = 1u << 20;

struct ParsedCommandLine {
    bool ok = false;
    Options options;
    std::string error;  // for the user, when !ok
};

[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
[[nodiscard]] std::string UsageText();
// The name of the command as the user types it ("csv", "info", ...).
[[nodiscard]] std::string CommandName(const Options& options);

}  // namespace sdctool
