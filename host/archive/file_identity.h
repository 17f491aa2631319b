// Which file a name leads to, and what a converted input was: so that no
// output ever replaces or appends to an input (two names, one file, compared
// by device and inode, on Windows by volume and file index), and so that the
// manifest and the output folder's record can say which document, as it was
// then, a file was made from.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

namespace sdctool {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool known = false;

    friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
        return std::tie(a.known, a.device, a.file) < std::tie(b.known, b.device, b.file);
    }
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.known && b.known && a.device == b.device && a.file == b.file;
    }
};

// The file `path` leads to (links followed); unknown when it cannot be reached.
[[nodiscard]] FileIdentity IdentityOfPath(const std::string& path);

// The identities of a run's inputs: an output name found among them is refused.
class InputIdentities {
public:
    void Add(const FileIdentity& identity) {
        if (identity.known) identities_.insert(identity);
    }
    [[nodiscard]] bool Holds(const FileIdentity& identity) const {
        return identity.known && identities_.count(identity) > 0;
    }

private:
    std::set<FileIdentity> identities_;
};

// What an output refused for being an input says after its quoted name.
inline constexpr const char* kIsAnInput = ": is an input of this run, and no output ever replaces an input";

// A document as it was read: its size, modification time (nanoseconds since
// 1970 in UTC) and SHA-256 of its bytes.
struct InputFacts {
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    std::string sha256;
};

// False with the system's reason when the file cannot be read whole.
[[nodiscard]] bool ReadInputFacts(const std::string& path, InputFacts& facts, std::string& error);

// A time as RFC 3339 in UTC, with as many fractional digits as it needs.
[[nodiscard]] std::string UtcTimeText(int64_t nanoseconds);
// The present time, in nanoseconds since 1970.
[[nodiscard]] int64_t NowNanoseconds();

}  // namespace sdctool
