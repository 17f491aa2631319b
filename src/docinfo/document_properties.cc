#include "docinfo/docinfo.h"
#include "docinfo/info_fields.h"

#include <array>

namespace sdc {
namespace {

// The header: a counted text and a u16 format version, neither compared with
// anything, then the protection flag byte.
constexpr uint32_t kFormatVersionSize = 2;
// Character set (u16) and two one-byte flags after the protection flag.
constexpr uint32_t kCharacterSetAndFlagsSize = 4;

constexpr uint32_t kTitleWidth = 63;
constexpr uint32_t kSubjectWidth = 63;
constexpr uint32_t kCommentWidth = 255;
constexpr uint32_t kKeywordsWidth = 127;
// The template's date and time, passed over after its two names.
constexpr uint32_t kTemplateDateTimeSize = 8;

// Property numbers the host knows the runs by.
constexpr uint32_t kCreationAuthor = 38;
constexpr uint32_t kCreationDate = 23;
constexpr uint32_t kChangeName = 3;
constexpr uint32_t kChangeDate = 46;
constexpr uint32_t kPrintDate = 33;
constexpr uint32_t kTitle = 6;
constexpr uint32_t kSubject = 5;
constexpr uint32_t kComment = 1;
constexpr uint32_t kKeywords = 2;
constexpr uint32_t kUserField1 = 501;
constexpr uint32_t kUserField2 = 502;
constexpr uint32_t kUserField3 = 503;
constexpr uint32_t kUserField4 = 504;
constexpr uint32_t kEditingTime = 28;
constexpr uint32_t kRevision = 48;

// Everything after the protection flag, in stream order; nothing after the
// revision number is read.
constexpr std::array kPropertyFields{
    Skip(kCharacterSetAndFlagsSize),
    FixedText(kCreationAuthor, kStampNameWidth),
    Date(kCreationDate),
    Skip(kStampTimeSize),
    FixedText(kChangeName, kStampNameWidth),
    Date(kChangeDate),
    Skip(kStampTimeSize),
    Skip(kTextCountSize + kStampNameWidth),  // the printing stamp's name is never sent
    Date(kPrintDate),
    Skip(kStampTimeSize),
    FixedText(kTitle, kTitleWidth),
    FixedText(kSubject, kSubjectWidth),
    FixedText(kComment, kCommentWidth),
    FixedText(kKeywords, kKeywordsWidth),
    UserField(kUserField1),
    UserField(kUserField2),
    UserField(kUserField3),
    UserField(kUserField4),
    SkipCountedText(),  // template name
    SkipCountedText(),  // template file name
    Skip(kTemplateDateTimeSize),
    Time(kEditingTime),
    Revision(kRevision),
};

// Output mode answers this; the caller ignores it.
constexpr uint8_t kOutputModeAnswer = 0;

}  // namespace

uint8_t ReadDocumentInfo(StreamReader* reader, uint32_t mode, const FilterProc* proc) {
    const uint32_t streamStart = ReaderTell(reader);
    const uint16_t headerTextCount = ReaderGetU16(reader);
    (void)ReaderSkip(reader, headerTextCount + kFormatVersionSize);
    // At the end of the data the fetch gives 0xFFFF, whose low byte marks the
    // document as protected: a stream without its flag is refused.
    const auto protectionFlag = static_cast<uint8_t>(ReaderGetByte(reader));
    if (mode != kInfoOutputMode) {
        (void)ReaderSeek(reader, streamStart);
        return protectionFlag;
    }
    if (ReaderHitEnd(reader)) return kOutputModeAnswer;
    (void)SendFields(reader, kPropertyFields, proc);
    return kOutputModeAnswer;
}

}  // namespace sdc
