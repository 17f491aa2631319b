#include "docinfo/info_fields.h"

#include "docinfo/docinfo.h"
#include "interface/routines.h"

#include <array>

namespace sdc {
namespace {

// A user field is a name and then a value, both fixed texts of this width.
constexpr uint32_t kUserTextWidth = 19;
constexpr uint32_t kUserValueOffset = kTextCountSize + kUserTextWidth;
constexpr uint32_t kUserFieldSize = 2 * kUserValueOffset;

// The revision's decimal digits: at most five for a u16, and a zero byte.
constexpr size_t kRevisionTextSize = 6;
constexpr uint16_t kDecimalBase = 10;

// The number is passed by pointer too; it must stay in place until the run's
// end, so it lives in the frame that opens and closes the run.
void BeginPropertyRun(const FilterProc* proc, const uint32_t* number) {
    OutTagBegin(proc, SDC_PROPERTY_TAG, *number, number);
}
void EndPropertyRun(const FilterProc* proc) { OutTagEnd(proc, SDC_PROPERTY_TAG, SDC_RUN_END); }

// Fetches count bytes and sends each unchanged; at the end of the data the
// bytes that existed have been sent and the rest is left.
FieldState SendTextBytes(StreamReader* reader, uint32_t count, const FilterProc* proc) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t byte = ReaderGetByte(reader);
        if (ReaderHitEnd(reader)) return FieldState::pastEnd;
        OutChar(proc, byte);
    }
    return FieldState::inData;
}

FieldState SendTextRun(StreamReader* reader, uint32_t number, uint32_t count, const FilterProc* proc) {
    const uint32_t heldNumber = number;
    BeginPropertyRun(proc, &heldNumber);
    const FieldState state = SendTextBytes(reader, count, proc);
    EndPropertyRun(proc);
    return state;
}

// A text the filter made itself (date, time, digits), up to its zero byte.
void SendMadeTextRun(const char* text, uint32_t number, const FilterProc* proc) {
    const uint32_t heldNumber = number;
    BeginPropertyRun(proc, &heldNumber);
    for (const char* c = text; *c != '\0'; ++c) OutChar(proc, static_cast<uint8_t>(*c));
    EndPropertyRun(proc);
}

FieldState SendFixedText(StreamReader* reader, uint32_t number, uint32_t width, const FilterProc* proc) {
    const uint16_t count = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    const uint32_t textStart = ReaderTell(reader);
    if (count != 0 && SendTextRun(reader, number, count, proc) == FieldState::pastEnd) return FieldState::pastEnd;
    // A count beyond the width has read into the next fields; they are still
    // read from their own places.
    (void)ReaderSeek(reader, textStart + width);
    return FieldState::inData;
}

FieldState SendCountedText(StreamReader* reader, uint32_t number, const FilterProc* proc) {
    const uint16_t count = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    if (count == 0) return FieldState::inData;
    return SendTextRun(reader, number, count, proc);
}

FieldState SkipCountedText(StreamReader* reader) {
    const uint16_t count = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    (void)ReaderSkip(reader, count);
    return FieldState::inData;
}

using MadeTextReader = uint8_t (*)(StreamReader*, char*);

// A date or a time: sent when valid, left out when not; its 4 bytes are
// consumed either way.
FieldState SendMadeText(StreamReader* reader, MadeTextReader readText, uint32_t number, const FilterProc* proc) {
    std::array<char, kDateTextSize> text{};
    const uint8_t valid = readText(reader, text.data());
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    if (valid != 0) SendMadeTextRun(text.data(), number, proc);
    return FieldState::inData;
}

// The name run and the value, inside the field's property run; the name is
// read from the field's start, the value from its own fixed place.
FieldState SendUserFieldContent(StreamReader* reader, uint32_t fieldStart, const uint32_t* number,
                                const FilterProc* proc) {
    (void)ReaderSeek(reader, fieldStart);
    const uint16_t nameCount = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    if (nameCount != 0) {
        OutTagBegin(proc, SDC_FIELD_NAME_TAG, *number, number);
        const FieldState name = SendTextBytes(reader, nameCount, proc);
        OutTagEnd(proc, SDC_FIELD_NAME_TAG, SDC_RUN_END);
        if (name == FieldState::pastEnd) return FieldState::pastEnd;
    }
    (void)ReaderSeek(reader, fieldStart + kUserValueOffset);
    const uint16_t valueCount = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    return SendTextBytes(reader, valueCount, proc);
}

// A field without a value sends nothing, whatever its name holds.
FieldState SendUserField(StreamReader* reader, uint32_t number, const FilterProc* proc) {
    const uint32_t fieldStart = ReaderTell(reader);
    (void)ReaderSeek(reader, fieldStart + kUserValueOffset);
    const uint16_t valueCount = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    if (valueCount != 0) {
        const uint32_t heldNumber = number;
        BeginPropertyRun(proc, &heldNumber);
        const FieldState state = SendUserFieldContent(reader, fieldStart, &heldNumber, proc);
        EndPropertyRun(proc);
        if (state == FieldState::pastEnd) return FieldState::pastEnd;
    }
    (void)ReaderSeek(reader, fieldStart + kUserFieldSize);
    return FieldState::inData;
}

// Digits most significant first, without leading zeros; 0 gives "0".
FieldState SendRevision(StreamReader* reader, uint32_t number, const FilterProc* proc) {
    uint16_t value = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return FieldState::pastEnd;
    std::array<char, kRevisionTextSize> text{};
    size_t first = text.size() - 1;
    do {
        text[--first] = static_cast<char>('0' + value % kDecimalBase);
        value = static_cast<uint16_t>(value / kDecimalBase);
    } while (value != 0);
    SendMadeTextRun(text.data() + first, number, proc);
    return FieldState::inData;
}

FieldState SendField(StreamReader* reader, const InfoField& field, const FilterProc* proc) {
    switch (field.form) {
    case FieldForm::skipped: (void)ReaderSkip(reader, field.size); return FieldState::inData;
    case FieldForm::fixedText: return SendFixedText(reader, field.number, field.size, proc);
    case FieldForm::countedText: return SendCountedText(reader, field.number, proc);
    case FieldForm::skippedCountedText: return SkipCountedText(reader);
    case FieldForm::date: return SendMadeText(reader, &ReadDateText, field.number, proc);
    case FieldForm::time: return SendMadeText(reader, &ReadTimeText, field.number, proc);
    case FieldForm::userField: return SendUserField(reader, field.number, proc);
    case FieldForm::revision: return SendRevision(reader, field.number, proc);
    }
    return FieldState::pastEnd;
}

}  // namespace

FieldState SendFields(StreamReader* reader, std::span<const InfoField> fields, const FilterProc* proc) {
    for (const InfoField& field : fields)
        if (SendField(reader, field, proc) == FieldState::pastEnd) return FieldState::pastEnd;
    return FieldState::inData;
}

}  // namespace sdc
