// Files the batch conversion writes into its output directory: names made
// safe from document and sheet names, unique within a run, never outside the
// directory, and published whole (written aside, then put in place without
// replacing an existing file unless that is asked for).
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace sdctool {

// A name made safe as one file name component on any common system: no path
// separators or characters Windows refuses, no control characters, no leading
// or trailing dots and spaces (so never "." or ".."), no device names such as
// CON or LPT1, at most kLongestNamePart bytes (cut at a character boundary).
// An empty result becomes `fallback`.
[[nodiscard]] std::string SafeNamePart(std::string_view utf8, std::string_view fallback);

inline constexpr size_t kLongestNamePart = 100;

class OutputDirectory {
public:
    OutputDirectory(std::filesystem::path directory, bool force);

    // Creates the directory when it is missing; false with a message otherwise.
    [[nodiscard]] bool Prepare(std::string& error) const;

    // A name "<base><extension>" in the directory, or "<base>-2<extension>" and
    // so on when the run already handed out that name (compared without case).
    [[nodiscard]] std::filesystem::path Reserve(const std::string& base, const std::string& extension);

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] bool force() const { return force_; }

private:
    std::filesystem::path directory_;
    bool force_;
    std::mutex mutex_;
    std::set<std::string> reserved_;
};

// One output file: written to a hidden temporary beside its final place, then
// published. Without force an existing file is never replaced.
class OutputFile {
public:
    OutputFile(const OutputDirectory& directory, std::filesystem::path target);
    ~OutputFile();  // removes the temporary if it was not published
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    [[nodiscard]] bool Open(std::string& error);
    [[nodiscard]] std::ostream& stream() { return stream_; }
    [[nodiscard]] bool Publish(std::string& error);
    [[nodiscard]] const std::filesystem::path& target() const { return target_; }
    // Where the file is written until it is published.
    [[nodiscard]] const std::filesystem::path& temporary() const { return temporary_; }

private:
    bool force_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream stream_;
    bool open_ = false;
};

}  // namespace sdctool
