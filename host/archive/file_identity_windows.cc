/*
 * Does through Win32 handles what the POSIX version does through descriptors: IdentityOfPath takes
 * the volume serial number and file index, ReadInputFacts the size, write time and SHA-256. Both
 * open the file with OpenForReading and must close the handle on each way out.
 */
#include "compound/wide_text_windows.h"
#include "archive/file_identity.h"
#include "archive/sha256.h"

#include <windows.h>

#include <vector>

namespace sdctool {
namespace {

constexpr DWORD kHashChunkBytes = DWORD{1} << 16;
// FILETIME counts 100 ns from 1601; the Unix epoch is this many of them later.
constexpr int64_t kEpochDifference = 116444736000000000LL;

HANDLE OpenForReading(const std::string& path) {
    const std::wstring wide = sdchost::WideText(path, CP_UTF8);
    // Full sharing lets other programs go on reading, writing, renaming or deleting the file
    // meanwhile. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so its identity stays
    // unknown.
    return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Reason(DWORD error) { return "system error " + std::to_string(error); }

}  // namespace

FileIdentity IdentityOfPath(const std::string& path) {
    const HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return {};
    // The index comes in two 32-bit halves; the high one is widened before the shift, or its bits
    // would be lost. High 1 and low 2 give 4294967298.
    return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

bool ReadInputFacts(const std::string& path, InputFacts& facts, std::string& error) {
    const HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        // The error is read before CloseHandle, which may set another one.
        error = Reason(GetLastError());
        CloseHandle(file);
        return false;
    }
    facts.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    const int64_t ticks = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
    // A tick is 100 ns: 10000000 ticks past the epoch difference give 1000000000 ns, one second
    // after 1970.
    facts.modifiedNanoseconds = (ticks - kEpochDifference) * 100;
    Sha256 hash;
    std::vector<char> chunk(kHashChunkBytes);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk.data(), kHashChunkBytes, &got, nullptr)) {
            error = Reason(GetLastError());
            CloseHandle(file);
            return false;
        }
        // A read that succeeds with no bytes is the end of the file.
        if (got == 0) break;
        hash.Add(chunk.data(), got);
    }
    CloseHandle(file);
    facts.sha256 = hash.HexDigest();
    return true;
}

}  // namespace sdctool
