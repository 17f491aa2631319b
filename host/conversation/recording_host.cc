/*
 * Writes each output routine call as one line of text and builds the same lines by hand for
 * comparison. RegisterWith puts the Rec functions into the instance and passes the host's address
 * as the first user word; each function casts that word back and goes through Record, which checks
 * the words and adds the line. Break and text definition calls also ask the host's callbacks what
 * to give back to the filter. The helpers at the end must format exactly as the Rec functions do,
 * so a change to one side needs the same change on the other.
 */
#include "conversation/recording_host.h"

#include <cstdio>
#include <cstring>

namespace sdchost {
namespace {

RecordingHost* Host(uint64_t user1) { return reinterpret_cast<RecordingHost*>(static_cast<uintptr_t>(user1)); }

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Tags and codes print in hex, everything else in decimal.
std::string Tag(uint32_t value) { return Hex32(value); }

std::string Num(uint64_t value) { return std::to_string(value); }

// A call with wrong user words is counted but its line is still added, so the recorded order stays
// whole. The 0 returned here is the answer the filter gets from the routines that pass it on.
int32_t Record(uint64_t user1, uint64_t user2, std::string line) {
    RecordingHost* host = Host(user1);
    if (!host->UserWordsMatch(user1, user2)) ++host->wrongUserWords;
    host->Add(std::move(line));
    return 0;
}

int32_t SDC_CALL RecChar(uint16_t c, uint64_t u1, uint64_t u2) { return Record(u1, u2, "OutChar(" + Num(c) + ")"); }
int32_t SDC_CALL RecSpecial(uint16_t c, uint64_t u1, uint64_t u2) { return Record(u1, u2, "OutSpecial(" + Num(c) + ")"); }
// The line is recorded before the answer is worked out, and the count is raised first, so
// answerBreak sees 1 for the first break.
int32_t SDC_CALL RecBreak(uint16_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
    Record(u1, u2, "OutBreak(" + Num(kind) + "," + Num(zero) + ")");
    RecordingHost* host = Host(u1);
    ++host->breakCalls;
    return host->answerBreak ? host->answerBreak(kind, host->breakCalls) : 0;
}
int32_t SDC_CALL RecColumnsBegin(uint64_t u1, uint64_t u2) { return Record(u1, u2, "OutColumnsBegin()"); }
int32_t SDC_CALL RecColumnsEnd(uint64_t u1, uint64_t u2) { return Record(u1, u2, "OutColumnsEnd()"); }
int32_t SDC_CALL RecSectionAttr(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutSectionAttr(" + Num(a) + "," + Num(b) + "," + Num(c) + ")");
}
// The name must be non-null and end in a zero byte. Quotes and backslashes are escaped as well, so
// a quote in the name comes out as \x22 and cannot be taken for the closing one.
int32_t SDC_CALL RecSectionName(const char* name, uint64_t u1, uint64_t u2) {
    std::string text = "OutSectionName(\"";
    for (const char* p = name; *p != 0; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 32 && byte < 127 && byte != '\\' && byte != '"') {
            text += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return Record(u1, u2, text + "\")");
}
int32_t SDC_CALL RecSectionInfo(const SectionInfo* info, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutSectionInfo(" + Num(info->size) + "," + Num(info->rowCount) + "," + Num(info->one) + ")");
}
// The holder's value is printed instead of its address, which would differ from run to run and
// spoil the comparison.
int32_t SDC_CALL RecTagBegin(uint32_t tag, uint32_t value, const uint32_t* holder, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutTagBegin(" + Tag(tag) + "," + Num(value) + "," +
                              (holder == nullptr ? std::string("null") : "&" + Num(*holder)) + ")");
}
// The run end marker prints in hex so that it stands out; other values print in decimal.
int32_t SDC_CALL RecTagEnd(uint32_t tag, uint32_t value, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutTagEnd(" + Tag(tag) + "," + (value == SDC_RUN_END ? Tag(value) : Num(value)) + ")");
}
int32_t SDC_CALL RecDefineText(const uint16_t* characters, uint32_t kind, uint32_t length, uint32_t* identifier,
                               uint64_t u1, uint64_t u2) {
    std::string text;
    // Each 16-bit unit is cut to its low byte, so 0x0141 appears as A (0x41).
    for (uint32_t i = 0; i < length; ++i) text += static_cast<char>(characters[i]);
    Record(u1, u2, "OutDefineText(\"" + text + "\"," + Hex32(kind) + "," + Num(length) + ")");
    RecordingHost* host = Host(u1);
    ++host->defineCalls;
    // Without a callback the identifiers run 1, 2, 3. With storeIdentifier off the filter's
    // variable keeps what it had, though defineCalls has still gone up. The pointer must be valid
    // whenever something is stored.
    if (host->storeIdentifier)
        *identifier = host->defineIdentifier ? host->defineIdentifier(host->defineCalls)
                                             : static_cast<uint32_t>(host->defineCalls);
    return 0;
}
int32_t SDC_CALL RecColumnAttr(uint32_t code, uint32_t identifier, uint32_t two, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutColumnAttr(" + Hex32(code) + "," + Num(identifier) + "," + Num(two) + ")");
}
int32_t SDC_CALL RecBlankCells(uint32_t count, uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutBlankCells(" + Num(count) + "," + Num(a) + "," + Num(b) + "," + Num(c) + ")");
}
int32_t SDC_CALL RecTextCell(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutTextCell(" + Num(a) + "," + Num(b) + "," + Num(c) + ")");
}
int32_t SDC_CALL RecCellAttr(uint32_t kind, uint32_t zero, uint32_t value, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutCellAttr(" + Num(kind) + "," + Num(zero) + "," + Num(value) + ")");
}
// The block must have 12 readable bytes, printed in memory order: the eight of the double and the
// four after them. On a little-endian machine 1.5 gives 000000000000f83f, then 00000000 if the
// last four are zero.
int32_t SDC_CALL RecNumberCell(uint16_t four, uint32_t zero, const void* block, uint64_t u1, uint64_t u2) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    std::string hex;
    for (int i = 0; i < 12; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return Record(u1, u2, "OutNumberCell(" + Num(four) + "," + Num(zero) + "," + hex + ")");
}
int32_t SDC_CALL RecProperty(uint32_t code, uint32_t value, uint32_t a, uint32_t b, uint64_t u1, uint64_t u2) {
    return Record(u1, u2, "OutProperty(" + Num(code) + "," + Num(value) + "," + Num(a) + "," + Num(b) + ")");
}

// Drops the signature so that routines of different shapes fit one setter. The compiler can no
// longer check the pairing of number and routine, so each registration has to match them by hand.
template <typename Routine>
SdcRoutine Untyped(Routine routine) {
    return reinterpret_cast<SdcRoutine>(routine);
}

}  // namespace

RecordingHost::RecordingHost() = default;

// Counts the call even when keepLines is off, so calls can be larger than lines.size().
void RecordingHost::Add(std::string line) {
    ++calls;
    if (keepLines) lines.push_back(std::move(line));
}

bool RecordingHost::UserWordsMatch(uint64_t user1, uint64_t user2) {
    return user1 == reinterpret_cast<uintptr_t>(this) && user2 == kUser2Tag;
}

// The filter gets the raw address of this host, so the host must stay where it is for as long as
// the instance can make calls.
void RecordingHost::RegisterWith(FilterProc* proc, VwSetSoRtnFunc setRoutine, VwSetUserFunc setUser) {
    setRoutine(SDC_OUT_CHAR, Untyped(&RecChar), proc);
    setRoutine(SDC_OUT_SPECIAL, Untyped(&RecSpecial), proc);
    setRoutine(SDC_OUT_BREAK, Untyped(&RecBreak), proc);
    setRoutine(SDC_OUT_COLUMNS_BEGIN, Untyped(&RecColumnsBegin), proc);
    setRoutine(SDC_OUT_COLUMNS_END, Untyped(&RecColumnsEnd), proc);
    setRoutine(SDC_OUT_SECTION_ATTR, Untyped(&RecSectionAttr), proc);
    setRoutine(SDC_OUT_SECTION_NAME, Untyped(&RecSectionName), proc);
    setRoutine(SDC_OUT_SECTION_INFO, Untyped(&RecSectionInfo), proc);
    setRoutine(SDC_OUT_TAG_BEGIN, Untyped(&RecTagBegin), proc);
    setRoutine(SDC_OUT_TAG_END, Untyped(&RecTagEnd), proc);
    setRoutine(SDC_OUT_DEFINE_TEXT, Untyped(&RecDefineText), proc);
    setRoutine(SDC_OUT_COLUMN_ATTR, Untyped(&RecColumnAttr), proc);
    setRoutine(SDC_OUT_BLANK_CELLS, Untyped(&RecBlankCells), proc);
    setRoutine(SDC_OUT_TEXT_CELL, Untyped(&RecTextCell), proc);
    setRoutine(SDC_OUT_CELL_ATTR, Untyped(&RecCellAttr), proc);
    setRoutine(SDC_OUT_NUMBER_CELL, Untyped(&RecNumberCell), proc);
    setRoutine(SDC_OUT_PROPERTY, Untyped(&RecProperty), proc);
    setUser(reinterpret_cast<uintptr_t>(this), kUser2Tag, proc);
}

// Reading the bytes as unsigned keeps those above 127 positive: 0xE9 becomes OutChar(233), as
// RecChar would print it.
std::vector<std::string> CharLines(const std::string& text) {
    std::vector<std::string> out;
    for (unsigned char c : text) out.push_back("OutChar(" + std::to_string(c) + ")");
    return out;
}

// For "a" and a line feed the result is OutTextCell(0,0,0), OutChar(97), OutBreak(1,0),
// OutSpecial(13), OutBreak(4,0). An empty text still gives the first line and the last two.
std::vector<std::string> TextCellLines(const std::string& text) {
    std::vector<std::string> out{"OutTextCell(0,0,0)"};
    for (unsigned char c : text) {
        if (c == '\n') out.push_back("OutBreak(1,0)");
        else if (c == '\t') out.push_back("OutSpecial(1)");
        else out.push_back("OutChar(" + std::to_string(c) + ")");
    }
    out.push_back("OutSpecial(13)");
    out.push_back("OutBreak(4,0)");
    return out;
}

// The eight zeros at the end stand for the last four of the 12 bytes that RecNumberCell prints.
std::string NumberBlockHex(const uint8_t bytes[8]) {
    std::string hex;
    for (int i = 0; i < 8; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex + "00000000";
}

// The bytes are copied in the machine's own order, the same order in which RecNumberCell reads
// them. Format 0 gives OutCellAttr(0,0,0), while format 3 gives OutCellAttr(2,0,3).
std::vector<std::string> NumberCellLines(double value, uint32_t format) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    return {format == 0 ? "OutCellAttr(0,0,0)" : "OutCellAttr(2,0," + std::to_string(format) + ")",
            "OutNumberCell(4,0," + NumberBlockHex(bytes) + ")", "OutSpecial(13)", "OutBreak(4,0)"};
}

// The two must be different vectors, since insert may not take its range from the vector it is
// growing.
void Append(std::vector<std::string>& a, const std::vector<std::string>& b) { a.insert(a.end(), b.begin(), b.end()); }

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts) Append(lines, part);
    return lines;
}

}  // namespace sdchost
