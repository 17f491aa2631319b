#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "byte_writer.h"
#include "pieces.h"

namespace sdctest {

// Width of each fixed text of the "SfxDocumentInfo" and "VersionList" streams: the bytes that follow
// the count, whatever the count says.
inline constexpr size_t StampNameWidth = 31;
inline constexpr size_t TitleWidth = 63;
inline constexpr size_t SubjectWidth = 63;
inline constexpr size_t CommentWidth = 255;
inline constexpr size_t KeywordsWidth = 127;
inline constexpr size_t UserFieldWidth = 19;

// A stored date, year * 10000 + month * 100 + day, and a stored time,
// hours * 1000000 + minutes * 10000 + seconds * 100 + hundredths.
[[nodiscard]] constexpr uint32_t StoredDate(uint32_t year, uint32_t month, uint32_t day) {
    return year * 10000 + month * 100 + day;
}
[[nodiscard]] constexpr uint32_t StoredTime(uint32_t hours, uint32_t minutes, uint32_t seconds,
                                            uint32_t hundredths = 0) {
    return hours * 1000000 + minutes * 10000 + seconds * 100 + hundredths;
}

// Who did something to the document and when: a fixed text of width 31, a date, a time.
struct Stamp {
    TextField name;
    uint32_t date = 0;
    uint32_t time = 0;
};

struct UserField {
    TextField name;   // fixed text of width 19
    TextField value;  // fixed text of width 19
};

// The "SfxDocumentInfo" stream, field by field; fixed texts are padded with zeros to their width.
struct DocumentInfo {
    TextField header = "SfxDocumentInfo";  // counted
    uint16_t version = 0;
    uint8_t protection = 0;
    std::array<uint8_t, 4> charsetAndFlags{};
    Stamp creation;
    Stamp change;
    Stamp printing;
    TextField title;
    TextField subject;
    TextField comment;
    TextField keywords;
    std::array<UserField, 4> userFields;
    TextField templateName;  // counted
    TextField templateFile;  // counted
    std::array<uint8_t, 8> templateStamp{};
    uint32_t editingTime = 0;
    uint16_t revision = 0;
    Bytes trailing;
    Damage damage;
};

// Stream offsets of the fields, each at its count (texts) or its value.
struct StampLayout {
    uint32_t name = 0, date = 0, time = 0;
};
struct DocumentInfoLayout {
    uint32_t header = 0, version = 0, protection = 0, charsetAndFlags = 0;
    StampLayout creation, change, printing;
    uint32_t title = 0, subject = 0, comment = 0, keywords = 0;
    std::array<uint32_t, 4> userFields{};
    uint32_t templateName = 0, templateFile = 0, templateStamp = 0, editingTime = 0, revision = 0;
    uint32_t end = 0;  // after the revision number and the trailing bytes, before damage
};

[[nodiscard]] Bytes BuildDocumentInfo(const DocumentInfo& info, DocumentInfoLayout* layout = nullptr);

}  // namespace sdctest
