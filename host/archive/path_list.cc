/*
 * Splits a stream into paths at a separator byte, giving up on input that does not look like a
 * list before it can fill memory.
 */
#include "archive/path_list.h"

#include <streambuf>

namespace sdctool {

bool ReadBoundedPathList(std::istream& in, char separator, std::vector<std::string>& paths, std::string& reason) {
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) return true;
    std::string entry;
    size_t emptyInARow = 0;
    const auto end = [&] {
        if (separator == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
        // Empty entries are dropped; a run of exactly kMostEmptyEntriesInARow passes, and one more
        // ends the reading.
        if (entry.empty()) return ++emptyInARow <= kMostEmptyEntriesInARow;
        emptyInARow = 0;
        paths.push_back(std::move(entry));
        entry.clear();
        return true;
    };
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        if (static_cast<char>(c) == separator) {
            if (end()) continue;
            reason = "not a list of paths (" + std::to_string(kMostEmptyEntriesInARow) + " empty entries in a row)";
            return false;
        }
        // Checked before the byte is added, so an entry of exactly the limit is accepted.
        if (entry.size() >= kLongestListedPath) {
            reason = "not a list of paths (an entry longer than " + std::to_string(kLongestListedPath) + " bytes" +
                     (separator == '\n' ? "; a list ended by NUL bytes needs --null)" : ")");
            return false;
        }
        entry.push_back(static_cast<char>(c));
    }
    (void)end();
    // A last entry without a separator was kept just above.
    return true;
}

}  // namespace sdctool
