// Plays the filter's side for the sink tests: takes the routines a host
// registers and calls them with the arguments and user words the filter
// would, in hand-made sequences.
#pragma once

#include "conversation/conversation.h"
#include "conversation/filter_entries.h"

#include <sdcfilter/sdcfilter.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace sdchost::testing {

// Only one object may be in use at a time, because the two registration entries reach it through a
// static pointer. The helpers only call what was registered; an unset routine is skipped and
// answers 0.
class RoutineCalls {
public:
    // Registers the host's routines as the filter's VwSetSoRtn and VwSetUser would store them.
    explicit RoutineCalls(ConversationHost& host) {
        // Must be set before RegisterWith(), whose calls to the two entries below store through
        // this pointer.
        current_ = this;
        // Only the two entries that registration needs are filled in.
        FilterEntries entries;
        entries.setSoRtn = &SetRoutine;
        entries.setUser = &SetUser;
        host.RegisterWith(&proc_, entries);
    }
    ~RoutineCalls() { current_ = nullptr; }

    void Char(uint16_t c) { Call<OutCharRoutine>(SDC_OUT_CHAR, c); }
    void Chars(std::string_view bytes) {
        // Going through unsigned char keeps bytes from 0x80 up as they are; with a signed char
        // 0xE4 would arrive as 0xFFE4.
        for (unsigned char c : bytes) Char(c);
    }
    void Special(uint16_t code) { Call<OutSpecialRoutine>(SDC_OUT_SPECIAL, code); }
    int32_t Break(uint16_t kind) { return Call<OutBreakRoutine>(SDC_OUT_BREAK, kind, 0u); }
    void SectionAttr(uint32_t a, uint32_t b, uint32_t c) { Call<OutSectionAttrRoutine>(SDC_OUT_SECTION_ATTR, a, b, c); }
    void SectionName(const char* name) { Call<OutSectionNameRoutine>(SDC_OUT_SECTION_NAME, name); }
    void TagBegin(uint32_t tag, uint32_t value, const uint32_t* holder) {
        Call<OutTagBeginRoutine>(SDC_OUT_TAG_BEGIN, tag, value, holder);
    }
    void TagEnd(uint32_t tag, uint32_t value) { Call<OutTagEndRoutine>(SDC_OUT_TAG_END, tag, value); }
    void Property(uint32_t code, uint32_t value) { Call<OutPropertyRoutine>(SDC_OUT_PROPERTY, code, value, 0u, 0u); }
    void Blanks(uint32_t count) { Call<OutBlankCellsRoutine>(SDC_OUT_BLANK_CELLS, count, 0u, 0u, 0u); }

    // A section start as the filter sends it, with `columns` headings.
    void SectionStart(const char* name, uint32_t rows, uint32_t columns, bool withName = true) {
        SectionAttr(1, 0, 0);
        if (withName) SectionName(name);
        Call<OutColumnsBeginRoutine>(SDC_OUT_COLUMNS_BEGIN);
        for (uint32_t k = 0; k < columns; ++k) {
            // The letters repeat after 26 columns, so column 26, counted from 0, is headed A
            // again.
            const uint16_t heading[1] = {static_cast<uint16_t>('A' + k % 26)};
            uint32_t identifier = 0;
            // The host answers through the last pointer, and the identifier it stores is handed
            // back in the column's attributes.
            Call<OutDefineTextRoutine>(SDC_OUT_DEFINE_TEXT, heading, 0x30100u, 1u, &identifier);
            Call<OutColumnAttrRoutine>(SDC_OUT_COLUMN_ATTR, 0x505u, identifier, 2u);
            Property(79, 1);
        }
        Call<OutColumnsEndRoutine>(SDC_OUT_COLUMNS_END);
        const SectionInfo info{12, rows, 1};
        Call<OutSectionInfoRoutine>(SDC_OUT_SECTION_INFO, &info);
    }

    // A property run of text bytes.
    void PropertyRun(uint32_t number, std::string_view text) {
        // Lives until the run has ended, so the pointer given at its beginning stays valid for the
        // whole run.
        const uint32_t holder = number;
        TagBegin(SDC_PROPERTY_TAG, number, &holder);
        Chars(text);
        TagEnd(SDC_PROPERTY_TAG, SDC_RUN_END);
    }
    void UserField(uint32_t number, std::string_view name, std::string_view value) {
        const uint32_t holder = number;
        TagBegin(SDC_PROPERTY_TAG, number, &holder);
        // The name travels as a run nested in the property's own run and before the value. An
        // empty name sends no inner run at all.
        if (!name.empty()) {
            TagBegin(SDC_FIELD_NAME_TAG, number, &holder);
            Chars(name);
            TagEnd(SDC_FIELD_NAME_TAG, SDC_RUN_END);
        }
        Chars(value);
        TagEnd(SDC_PROPERTY_TAG, SDC_RUN_END);
    }
    // The date base and the three display formats, as every first section sends them.
    void DateFormats() {
        Property(84, 2415019);
        for (uint32_t format = 1; format <= 3; ++format) {
            TagBegin(SDC_FORMAT_TAG, format, nullptr);
            Special(291);
            Char('/');
            Special(289);
            Char(' ');
            Special(303);
            // These runs end with the format's own number, where the property runs end with
            // SDC_RUN_END.
            TagEnd(SDC_FORMAT_TAG, format);
        }
    }

    int32_t NumberCell(double value, uint32_t format = 0) {
        // Format 0 means a plain number. Any other value, such as the 1 to 3 that DateFormats()
        // defines, also changes the first argument from 0 to 2.
        Call<OutCellAttrRoutine>(SDC_OUT_CELL_ATTR, format == 0 ? 0u : 2u, 0u, format);
        uint8_t block[12] = {};
        // Copies the double into the first 8 of 12 bytes; the others stay zero.
        std::memcpy(block, &value, 8);
        Call<OutNumberCellRoutine>(SDC_OUT_NUMBER_CELL, uint16_t{4}, 0u, static_cast<const void*>(block));
        Special(13);
        return Break(SDC_BREAK_CELL_END);
    }
    // A text cell; '\n' goes as a line break, '\t' as the tab code.
    int32_t TextCell(std::string_view bytes) {
        Call<OutTextCellRoutine>(SDC_OUT_TEXT_CELL, 0u, 0u, 0u);
        for (unsigned char c : bytes) {
            if (c == '\n') {
                // The answer to a line break is dropped; only that of the cell's end is returned.
                Break(SDC_BREAK_LINE);
            } else if (c == '\t') {
                Special(1);
            } else {
                Char(c);
            }
        }
        Special(13);
        return Break(SDC_BREAK_CELL_END);
    }

    uint64_t user1 = 0;
    uint64_t user2 = 0;
    std::array<SdcRoutine, 124> routines{};

private:
    template <typename Routine, typename... Args>
    int32_t Call(int number, Args... args) {
        if (routines[number] == nullptr) return 0;
        return reinterpret_cast<Routine>(routines[number])(args..., user1, user2);
    }

    static void SDC_CALL SetRoutine(int16_t number, SdcRoutine routine, FilterProc*) {
        // Numbers outside 1 to 123 are ignored, which keeps the write inside the array and leaves
        // slot 0 null.
        if (number >= 1 && number <= 123) current_->routines[number] = routine;
    }
    static void SDC_CALL SetUser(uint64_t u1, uint64_t u2, FilterProc*) {
        current_->user1 = u1;
        current_->user2 = u2;
    }

    FilterProc proc_{};
    // Inline, so that the header can define it and still be included in several test files.
    static inline RoutineCalls* current_ = nullptr;
};

}  // namespace sdchost::testing
