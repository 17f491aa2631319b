#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "byte_writer.h"
#include "pieces.h"

namespace sdctest {

// One stored version: two counted texts, the storing stamp's name (fixed text of width 31), its date
// and its time; 45 + A + B bytes.
struct VersionEntry {
    TextField first;
    TextField second;
    TextField stampName;
    uint32_t date = 0;
    uint32_t time = 0;
};

// The "VersionList" stream: u16 format version, u16 entry count, the entries.
struct VersionList {
    uint16_t formatVersion = 0;
    std::optional<uint16_t> count;
    std::vector<VersionEntry> entries;
    Bytes trailing;
    Damage damage;
};

struct VersionListLayout {
    std::vector<uint32_t> entries;
    uint32_t end = 0;
};

[[nodiscard]] Bytes BuildVersionList(const VersionList& list, VersionListLayout* layout = nullptr);

}  // namespace sdctest
