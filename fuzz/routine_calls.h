// The input language of the targets that start at the output routines (the
// renderers, the workbook writers): a sequence of routine calls as a filter
// might make them, in any order and with any arguments, played into the
// command's routine sink, which assembles the document. The seed generator
// writes the same language from real conversations (RoutineCallWriter).
//
// Each call is a code byte (modulo 17) and its arguments; values run out as
// zeros. A count is one byte below 0x80, else 0x80-0xff and a u32.
//   0 OutChar(u16)        1 OutSpecial(u16)     2 OutBreak(kBreaks[byte])
//   3 OutSectionAttr(byte % 3, byte % 3, 0)     4 OutSectionName(byte % 24 bytes)
//   5 OutSectionInfo(count rows)                6 OutTagBegin(kTags[byte] | u32 if bit 7, count)
//   7 OutTagEnd(kTags[byte])  8 OutDefineText   9 OutColumnAttr   10 OutBlankCells(count)
//   11 OutTextCell        12 OutCellAttr(byte % 4, byte % 5)      13 OutNumberCell(12 bytes)
//   14 OutProperty(u16, u32)                    15 the file type record (its bytes)
//   16 a run of OutChar(byte), a byte long
#pragma once

#include "charset/text_decoder.h"
#include "conversation/routine_sink.h"

#include <sdcfilter/sdcfilter.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sdcfuzz {

// The codes and values the sink tells apart, so that the fuzzer meets them.
inline constexpr std::array<uint16_t, 6> kBreaks{
    SDC_BREAK_LINE, SDC_BREAK_DOCUMENT_END, SDC_BREAK_SHEET_END, SDC_BREAK_CELL_END, 0, 7};
inline constexpr std::array<uint32_t, 4> kTags{SDC_PROPERTY_TAG, SDC_FIELD_NAME_TAG, SDC_FORMAT_TAG, 0};

// Plays the calls into the sink and ends the conversation.
void PlayRoutineCalls(sdchost::RoutineSink& sink, std::span<const uint8_t> input);

// The command's default document encoding, made once.
[[nodiscard]] sdchost::TextDecoder& DefaultDecoder();

// Writes calls in the language above. A value the language cannot carry is
// written as the nearest one the sink treats alike (a tag or break it does
// not know as one it ignores, a long section name cut).
class RoutineCallWriter {
public:
    void Char(uint16_t character);
    void Special(uint16_t code);
    void Break(uint16_t kind);
    void SectionAttr(uint32_t a, uint32_t b);
    void SectionName(std::string_view name);
    void SectionInfo(uint32_t rows);
    void TagBegin(uint32_t tag, uint32_t value);
    void TagEnd(uint32_t tag);
    void DefineText();
    void ColumnAttr();
    void BlankCells(uint32_t count);
    void TextCell();
    void CellAttr(uint32_t kind, uint32_t value);
    void NumberCell(const void* block);
    void Property(uint32_t code, uint32_t value);
    void FileInfoRecord(const FileInfo& info);

    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void Byte(uint32_t value) { bytes_.push_back(static_cast<uint8_t>(value)); }
    void U16(uint32_t value);
    void U32(uint32_t value);
    void Count(uint32_t value);

    std::vector<uint8_t> bytes_;
};

}  // namespace sdcfuzz
