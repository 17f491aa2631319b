// A built document in an in-memory storage, and a host that drives the
// filter over it and records the conversation.
#pragma once

#include "conversation/recording_host.h"
#include "doc_builder.h"
#include "testing/filter_session.h"
#include "testing/memory_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sdctest {

using Lines = std::vector<std::string>;

struct Conversation {
    explicit Conversation(const Document& document) : built(Build(document)), storage(built.streams.byName()) {}

    BuiltDocument built;
    sdchost::MemoryStorage storage;
    sdchost::RecordingHost host;
    sdchost::FilterSession session{sdchost::LinkedEntryPoints(), host};
};

// After the session closes, every stream opened was closed exactly once, and
// the filter made no call the interface forbids.
inline void ExpectStreamsClosedOnce(const sdchost::MemoryStorage& storage) {
    EXPECT_TRUE(storage.OpenStreams().empty()) << "still open: " << ::testing::PrintToString(storage.OpenStreams());
    EXPECT_TRUE(storage.StreamsClosedTwice().empty());
    EXPECT_TRUE(storage.misuses().empty()) << ::testing::PrintToString(storage.misuses());
}

// The column headings of a section: three calls per column between
// OutColumnsBegin and OutColumnsEnd, with the recording host's identifiers
// counted from firstIdentifier.
inline Lines ColumnHeadingLines(uint32_t columns, uint32_t firstIdentifier = 1) {
    Lines lines{"OutColumnsBegin()"};
    for (uint32_t k = 0; k < columns; ++k) {
        std::string text;
        if (k < 26) {
            text = std::string(1, static_cast<char>('A' + k));
        } else {
            text = {static_cast<char>('A' - 1 + k / 26), static_cast<char>('A' + k % 26)};
        }
        lines.push_back("OutDefineText(\"" + text + "\",0x30100," + std::to_string(text.size()) + ")");
        lines.push_back("OutColumnAttr(0x505," + std::to_string(firstIdentifier + k) + ",2)");
        lines.push_back("OutProperty(79,1,0,0)");
    }
    lines.push_back("OutColumnsEnd()");
    return lines;
}

// The date base and the three date and time display formats.
inline Lines DateFormatLines() {
    return {"OutProperty(84,2415019,0,0)",
            "OutTagBegin(0xA0100000,1,null)",
            "OutSpecial(291)",
            "OutChar(47)",
            "OutSpecial(289)",
            "OutChar(47)",
            "OutSpecial(296)",
            "OutTagEnd(0xA0100000,1)",
            "OutTagBegin(0xA0100000,2,null)",
            "OutSpecial(297)",
            "OutChar(58)",
            "OutSpecial(299)",
            "OutChar(58)",
            "OutSpecial(301)",
            "OutChar(32)",
            "OutSpecial(303)",
            "OutTagEnd(0xA0100000,2)",
            "OutTagBegin(0xA0100000,3,null)",
            "OutSpecial(291)",
            "OutChar(47)",
            "OutSpecial(289)",
            "OutChar(47)",
            "OutSpecial(296)",
            "OutChar(32)",
            "OutSpecial(297)",
            "OutChar(58)",
            "OutSpecial(299)",
            "OutChar(58)",
            "OutSpecial(301)",
            "OutChar(32)",
            "OutSpecial(303)",
            "OutTagEnd(0xA0100000,3)"};
}

// One property run of the given number holding the text.
inline Lines PropertyRunLines(uint32_t number, const std::string& text) {
    Lines lines{"OutTagBegin(0xA0010004," + std::to_string(number) + ",&" + std::to_string(number) + ")"};
    sdchost::Append(lines, sdchost::CharLines(text));
    lines.push_back("OutTagEnd(0xA0010004,0xFFFFFFFF)");
    return lines;
}

// What a document information stream of empty fields sends: the editing
// time 00:00:00 and the revision 0, then the date formats.
inline Lines EmptyDocumentInformationLines() {
    Lines lines = PropertyRunLines(28, "00:00:00");
    sdchost::Append(lines, PropertyRunLines(48, "0"));
    sdchost::Append(lines, DateFormatLines());
    return lines;
}

// A section start: attributes, name, the flag's attribute, what the first
// section adds, the headings and the section information.
inline Lines SectionStartLines(const std::string& name, uint32_t columns, uint32_t rows, bool flagClear = false,
                               const Lines& firstSection = {}, uint32_t firstIdentifier = 1) {
    Lines lines{"OutSectionAttr(1,0,0)", "OutSectionName(\"" + name + "\")"};
    if (flagClear) lines.push_back("OutSectionAttr(1,1,0)");
    sdchost::Append(lines, firstSection);
    sdchost::Append(lines, ColumnHeadingLines(columns, firstIdentifier));
    lines.push_back("OutSectionInfo(12," + std::to_string(rows) + ",1)");
    return lines;
}

}  // namespace sdctest
