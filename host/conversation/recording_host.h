// A host that registers every output routine the filter calls and turns each
// call into one readable line, so that a test can compare a whole
// conversation with the expected one.
//
// Line formats (numbers in decimal unless shown in hex as the filter's tags):
//   OutChar(97)  OutSpecial(13)  OutBreak(4,0)  OutColumnsBegin()  OutColumnsEnd()
//   OutSectionAttr(1,0,0)  OutSectionName("Sheet1")  OutSectionInfo(12,10,1)
//   OutTagBegin(0xA0010004,38,&38)  OutTagBegin(0xA0100000,1,null)  OutTagEnd(0xA0010004,0xFFFFFFFF)
//   OutDefineText("AB",0x30100,2)  OutColumnAttr(0x505,1,2)  OutBlankCells(3,0,0,0)
//   OutTextCell(0,0,0)  OutCellAttr(2,0,1)  OutNumberCell(4,0,000000000000f83f00000000)
//   OutProperty(79,1,0,0)
// Bytes outside printable ASCII in a section name appear as \xNN.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace sdchost {

class RecordingHost {
public:
    RecordingHost();

    // Registers every routine in the instance and sets the user words, which
    // every call must hand back.
    void RegisterWith(FilterProc* proc, VwSetSoRtnFunc setRoutine, VwSetUserFunc setUser);

    std::vector<std::string> lines;
    // Answer to each OutBreak (kind, number of OutBreak calls so far); 0 by default.
    std::function<uint16_t(uint16_t kind, uint64_t breakNumber)> answerBreak;
    // What OutDefineText stores as the identifier (called with the running count).
    std::function<uint32_t(uint64_t defineNumber)> defineIdentifier;
    // When false, OutDefineText stores nothing.
    bool storeIdentifier = true;
    // When false, no line is kept (counting only, for large documents).
    bool keepLines = true;
    uint64_t calls = 0;
    uint64_t breakCalls = 0;
    uint64_t defineCalls = 0;
    // Calls whose user words were not the ones registered.
    uint64_t wrongUserWords = 0;

    void Add(std::string line);
    [[nodiscard]] bool UserWordsMatch(uint64_t user1, uint64_t user2);

    static constexpr uint64_t kUser2Tag = 0x5344434649465452ull;  // checked on every call
};

// Helpers for writing expected conversations.
// One OutChar line per byte of the text.
[[nodiscard]] std::vector<std::string> CharLines(const std::string& text);
// A complete text cell as the filter sends it: OutTextCell, the characters
// (tabs as OutSpecial(1), line feeds as OutBreak(1,0)), OutSpecial(13), OutBreak(4,0).
[[nodiscard]] std::vector<std::string> TextCellLines(const std::string& text);
// A complete number cell: OutCellAttr, OutNumberCell with the value's bytes, OutSpecial(13), OutBreak(4,0).
[[nodiscard]] std::vector<std::string> NumberCellLines(double value, uint32_t format = 0);
[[nodiscard]] std::string NumberBlockHex(const uint8_t bytes[8]);
// Appends b to a.
void Append(std::vector<std::string>& a, const std::vector<std::string>& b);
// The parts one after the other.
[[nodiscard]] std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);

}  // namespace sdchost
