/*
 * Makes names safe for output files and lets a file take its final name only after its writing
 * succeeded. SafeNamePart cleans a name, Reserve makes it unique within the run, and OutputFile
 * writes to a temporary file beside the target until Publish puts it in place. The order is
 * Prepare, Reserve, Open, writing to the stream, Publish; an opened file that was not published is
 * removed by the destructor.
 */
#include "output_files.h"

#include "charset/text_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sdctool {
namespace {

constexpr std::string_view kRefusedCharacters = "/\\:*?\"<>|";
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

std::string Upper(std::string_view text) {
    std::string upper(text);
    // Only ASCII letters change, whatever the locale, so the bytes of longer UTF-8 characters stay
    // whole.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return upper;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Windows reserves these names with an extension too, so only the part before the first dot
// counts, less its trailing spaces: "con .txt" is compared as "CON".
bool IsDeviceName(std::string_view name) {
    const std::string stem = Upper(name.substr(0, name.find('.')));
    const std::string trimmed = stem.substr(0, stem.find_last_not_of(' ') + 1);
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), trimmed) != kDeviceNames.end();
}

void Trim(std::string& name) {
    const auto isEdge = [](char c) { return c == ' ' || c == '.'; };
    while (!name.empty() && isEdge(name.back())) name.pop_back();
    size_t start = 0;
    while (start < name.size() && isEdge(name[start])) ++start;
    name.erase(0, start);
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void CutAt(std::string& name, size_t limit) {
    if (name.size() <= limit) return;
    // name[end] is the first byte to go. If it continues a character, the cut moves back to where
    // that character starts: with a limit of 100 and a three-byte character at bytes 99 to 101,
    // the text ends after byte 98.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
}

}  // namespace

std::string SafeNamePart(std::string_view utf8, std::string_view fallback) {
    // This comes first because CutAt finds character boundaries only in valid UTF-8.
    std::string name = sdchost::ValidUtf8(utf8);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Testing single bytes is enough, as every byte of a longer UTF-8 character is 0x80 or
        // above.
        if (byte < 0x20 || byte == 0x7F || kRefusedCharacters.find(c) != std::string_view::npos) c = '_';
    }
    Trim(name);
    CutAt(name, kLongestNamePart);
    // The cut can leave a space or dot at the new end.
    Trim(name);
    if (name.empty()) name = std::string(fallback);
    // Comes after the fallback, so that a fallback is checked as well.
    if (IsDeviceName(name)) name.insert(name.begin(), '_');
    return name;
}

OutputDirectory::OutputDirectory(std::filesystem::path directory, bool force)
    : directory_(std::move(directory)), force_(force) {}

bool OutputDirectory::Prepare(std::string& error) const {
    std::error_code code;
    if (std::filesystem::is_directory(directory_, code)) return true;
    if (std::filesystem::exists(directory_, code)) {
        error = directory_.string() + ": not a directory";
        return false;
    }
    if (!std::filesystem::create_directories(directory_, code)) {
        error = directory_.string() + ": cannot create it (" + code.message() + ")";
        return false;
    }
    return true;
}

std::filesystem::path OutputDirectory::Reserve(const std::string& base, const std::string& extension) {
    // Looking a name up and taking it must be one step, or two threads could get the same one.
    const std::lock_guard lock(mutex_);
    for (unsigned number = 1;; ++number) {
        const std::string name = number == 1 ? base + extension : base + "-" + std::to_string(number) + extension;
        // The insertion is also the test: it fails when the name is taken. After "Report.csv", the
        // base "report" gets "report-2.csv". Files already on disk are not looked at here;
        // OutputFile deals with them.
        if (reserved_.insert(Lower(name)).second) return directory_ / name;
    }
}

OutputFile::OutputFile(const OutputDirectory& directory, std::filesystem::path target)
    : force_(directory.force()), target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    // The process number keeps two running programs apart, the counter two files of one program.
    // The temporary file shares the target's folder because neither a rename nor a hard link can
    // cross file systems.
    temporary_ = target_.parent_path() /
                 (".sdcfilter-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part");
}

OutputFile::~OutputFile() {
    if (!open_) return;
    stream_.close();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

bool OutputFile::Open(std::string& error) {
    // Refuses early, before anything is written. Publish has to check again, since the file can
    // appear in the meantime.
    if (!force_ && std::filesystem::exists(target_)) {
        error = target_.string() + ": exists already (--force replaces it)";
        return false;
    }
    stream_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!stream_) {
        error = temporary_.string() + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    open_ = true;
    return true;
}

bool OutputFile::Publish(std::string& error) {
    stream_.flush();
    // A stream stays failed after an error, so this also catches writes that went wrong earlier.
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (!written) {
        error = target_.string() + ": writing failed";
        return false;
    }
    if (force_) {
        std::error_code code;
        // The rename replaces an existing target in one step, so a reader finds the old file or
        // the new one.
        std::filesystem::rename(temporary_, target_, code);
        if (code) {
            error = target_.string() + ": " + code.message();
            return false;
        }
    } else {
        // A hard link puts the file in place only if nothing is there.
        std::error_code code;
        std::filesystem::create_hard_link(temporary_, target_, code);
        if (!code) {
            std::error_code ignored;
            // After linking, the file has two names. Failing to remove the temporary one is no
            // error, as the target is already in place.
            std::filesystem::remove(temporary_, ignored);
        } else if (code == std::errc::file_exists || std::filesystem::exists(target_, code)) {
            error = target_.string() + ": exists already (--force replaces it)";
            return false;
        } else {
            // A file system without hard links: the check and the rename are two steps there.
            std::filesystem::rename(temporary_, target_, code);
            if (code) {
                error = target_.string() + ": " + code.message();
                return false;
            }
        }
    }
    // Reached only on success. Every failed return leaves this true, and the destructor then
    // removes the temporary file.
    open_ = false;
    return true;
}

}  // namespace sdctool
