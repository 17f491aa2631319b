// The field forms of the document information streams and how each is sent:
// a stream's layout is a table of fields, read one after the other. Output
// stops at the first field that lies past the end of the stream, so a short
// stream never turns end-of-data values into counts, dates or characters.
#pragma once

#include "io/stream_reader.h"

#include <cstdint>
#include <span>

namespace sdc {

// The u16 count in front of every text.
inline constexpr uint32_t kTextCountSize = 2;
// A stamp is a name (fixed text of this width), a date and a time.
inline constexpr uint32_t kStampNameWidth = 31;
inline constexpr uint32_t kStampTimeSize = 4;

enum class FieldForm : uint8_t {
    skipped,             // size bytes passed over unread
    fixedText,           // count, then size bytes of which the first count are the text
    countedText,         // count, then that many bytes
    skippedCountedText,  // count read, its bytes passed over
    date,                // u32 year * 10000 + month * 100 + day
    time,                // u32 hours * 1000000 + minutes * 10000 + seconds * 100 + hundredths
    userField,           // name and value, fixed texts of kUserTextWidth
    revision,            // u16, sent as decimal digits
};

// One field of a layout; number is the property it is sent under.
struct InfoField {
    FieldForm form;
    uint32_t number;
    uint32_t size;
};

// Number of a field that is never sent.
inline constexpr uint32_t kNotSent = 0;

constexpr InfoField Skip(uint32_t size) { return {FieldForm::skipped, kNotSent, size}; }
constexpr InfoField FixedText(uint32_t number, uint32_t width) { return {FieldForm::fixedText, number, width}; }
constexpr InfoField CountedText(uint32_t number) { return {FieldForm::countedText, number, 0}; }
constexpr InfoField SkipCountedText() { return {FieldForm::skippedCountedText, kNotSent, 0}; }
constexpr InfoField Date(uint32_t number) { return {FieldForm::date, number, 0}; }
constexpr InfoField Time(uint32_t number) { return {FieldForm::time, number, 0}; }
constexpr InfoField UserField(uint32_t number) { return {FieldForm::userField, number, 0}; }
constexpr InfoField Revision(uint32_t number) { return {FieldForm::revision, number, 0}; }

// Whether the stream still held the field just read.
enum class FieldState : uint8_t {
    inData,
    pastEnd
};

// Reads the fields in order and sends those with a number; answers pastEnd
// as soon as one of them lies past the end, after closing any run it opened.
[[nodiscard]] FieldState SendFields(StreamReader* reader, std::span<const InfoField> fields, const FilterProc* proc);

}  // namespace sdc
