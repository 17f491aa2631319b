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

// Everything after the protection flag, in stream order; nothing after the
// revision number is read.
constexpr std::array kPropertyFields{
    Skip(kCharacterSetAndFlagsSize),
    FixedText(SDC_PROP_AUTHOR, kStampNameWidth),
    Date(SDC_PROP_CREATED),
    Skip(kStampTimeSize),
    FixedText(SDC_PROP_CHANGED_BY, kStampNameWidth),
    Date(SDC_PROP_CHANGED),
    Skip(kStampTimeSize),
    Skip(kTextCountSize + kStampNameWidth),  // the printing stamp's name is never sent
    Date(SDC_PROP_PRINTED),
    Skip(kStampTimeSize),
    FixedText(SDC_PROP_TITLE, kTitleWidth),
    FixedText(SDC_PROP_SUBJECT, kSubjectWidth),
    FixedText(SDC_PROP_COMMENT, kCommentWidth),
    FixedText(SDC_PROP_KEYWORDS, kKeywordsWidth),
    UserField(SDC_PROP_USER_FIELD_1),
    UserField(SDC_PROP_USER_FIELD_2),
    UserField(SDC_PROP_USER_FIELD_3),
    UserField(SDC_PROP_USER_FIELD_4),
    SkipCountedText(),  // template name
    SkipCountedText(),  // template file name
    Skip(kTemplateDateTimeSize),
    Time(SDC_PROP_EDITING_TIME),
    Revision(SDC_PROP_REVISION),
};

// Output mode answers this; the caller ignores it.
constexpr uint8_t kOutputModeAnswer = 0;

// The stream's header: a counted text and the format version, then the
// protection flag, whose fetch this answers.
uint16_t FetchProtectionFlag(StreamReader* reader) {
    const uint16_t headerTextCount = ReaderGetU16(reader);
    (void)ReaderSkip(reader, headerTextCount + kFormatVersionSize);
    return ReaderGetByte(reader);
}

}  // namespace

uint8_t ReadProtectionFlag(StreamReader* reader) {
    const uint32_t streamStart = ReaderTell(reader);
    // At the end of the data the fetch gives 0xFFFF, whose low byte marks the
    // document as protected: a stream without its flag is refused.
    const auto protectionFlag = static_cast<uint8_t>(FetchProtectionFlag(reader));
    (void)ReaderSeek(reader, streamStart);
    return protectionFlag;
}

void SendDocumentProperties(StreamReader* reader, const FilterProc* proc) {
    (void)FetchProtectionFlag(reader);
    if (ReaderHitEnd(reader)) return;
    (void)SendFields(reader, kPropertyFields, proc);
}

uint8_t ReadDocumentInfo(StreamReader* reader, uint32_t mode, const FilterProc* proc) {
    if (mode != kInfoOutputMode) return ReadProtectionFlag(reader);
    SendDocumentProperties(reader, proc);
    return kOutputModeAnswer;
}

}  // namespace sdc
