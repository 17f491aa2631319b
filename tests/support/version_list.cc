/*
 * Writes the version list as header, entries and trailing bytes, noting each entry's offset, and
 * only then applies the damage, so the layout describes the undamaged stream.
 */
#include "version_list.h"

#include <limits>
#include <stdexcept>

#include "document_info.h"

namespace sdctest {

Bytes BuildVersionList(const VersionList& list, VersionListLayout* layout) {
    // Without this check the cast below would turn 65536 entries into a count of 0. A count given
    // by the test is stored as it stands and skips the check.
    if (!list.count && list.entries.size() > std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("more versions than a u16 count holds");
    }
    ByteWriter out;
    VersionListLayout placed;
    out.u16(list.formatVersion);
    out.u16(list.count.value_or(static_cast<uint16_t>(list.entries.size())));
    for (const VersionEntry& entry : list.entries) {
        placed.entries.push_back(static_cast<uint32_t>(out.position()));
        WriteCountedText(out, entry.first);
        WriteCountedText(out, entry.second);
        WriteFixedText(out, entry.stampName, StampNameWidth);
        out.u32(entry.date);
        out.u32(entry.time);
    }
    out.bytes(list.trailing);
    placed.end = static_cast<uint32_t>(out.position());

    Bytes stream = out.take();
    ApplyDamage(stream, list.damage);
    if (layout) *layout = std::move(placed);
    return stream;
}

}  // namespace sdctest
