// SHA-256 (FIPS 180-4), for the provenance of a converted document: the
// manifest and the output folder's record name an input by its digest, so a
// rerun can tell a changed document from the one it converted. Written here
// because the Windows build has none of the system's hashing libraries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sdctool {

class Sha256 {
public:
    Sha256();
    void Add(const void* data, size_t size);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    [[nodiscard]] std::string HexDigest();

private:
    void Block(const unsigned char* block);
    std::array<uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    size_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};

}  // namespace sdctool
