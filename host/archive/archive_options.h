// The options that fill what a client asks of the engine (archive_settings.h),
// by the names the command gives them ("--max-cells"): each with whether it
// takes a value, the value's check and the field it sets. The command reads
// its command line with this table and the Python package its keywords, so
// that every client takes the same values and refuses the others in the same
// words. How a client spells an option (short forms, keywords) is its own.
#pragma once

#include "archive/archive_settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sdctool {

inline constexpr uint32_t kMaxBufferKilobytes = 1u << 20;

struct ArchiveOption {
    std::string_view name;  // "--max-cells"
    bool takesValue;
    // Sets the option's field from its value (empty for a switch); false with
    // what is wrong with the value, in words that follow the option's name.
    bool (*set)(ArchiveSettings& settings, std::string_view value, std::string& wrong);
};

[[nodiscard]] std::span<const ArchiveOption> ArchiveOptions();
// The option of that name, or null.
[[nodiscard]] const ArchiveOption* FindArchiveOption(std::string_view name);

// Applies the option of that name with its value (none for a switch). Empty,
// or what is wrong, naming the option: "--max-cells needs a positive number,
// not 'x'", "unknown option --frobnicate", "--force takes no value".
[[nodiscard]] std::string ApplyArchiveOption(ArchiveSettings& settings, std::string_view name,
                                             std::optional<std::string_view> value);

// What is wrong with the options of a run taken together, once all are
// applied, or empty. Two checks, so that a client can tell its own faults in
// between in the order its users know: how the run reports (--quiet with
// --verbose), and the run's format (one this build writes, and one that takes
// every format option given). Without a format the second says nothing: each
// client says in its own words that one is needed.
[[nodiscard]] std::string CheckRunReporting(const ArchiveSettings& settings);
[[nodiscard]] std::string CheckRunFormat(const ArchiveSettings& settings);

}  // namespace sdctool
