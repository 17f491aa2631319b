// The document information subsystem driven directly on readers over
// in-memory streams: the protection check, the property runs, the stored
// versions and the date formats, compared call for call with what the host
// must receive, on whole streams and on streams cut short.
#include "docinfo/docinfo.h"
#include "interface/host_services.h"

#include "conversation/recording_host.h"
#include "testing/memory_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr char kInfoStream[] = "SfxDocumentInfo";
constexpr char kVersionStream[] = "VersionList";

// Widths of the fixed texts.
constexpr size_t kStampNameWidth = 31;
// A fixed text is a u16 count and always this many bytes, so the next field's place does not
// depend on the count. A title takes 2 + 63 = 65 bytes.
constexpr size_t kTitleWidth = 63;
constexpr size_t kCommentWidth = 255;
constexpr size_t kKeywordsWidth = 127;
constexpr size_t kUserTextWidth = 19;

// Far below the 65535 end-of-data fetches a count read past the end would cost.
constexpr uint64_t kFewHostReads = 16;

// ---------------------------------------------------------------------------
// Writing the streams.

class Bytes {
public:
    // Each writer returns the object itself, so a stream can be written as one chain in the order
    // its fields are stored.
    Bytes& u8(uint8_t value) {
        data.push_back(value);
        return *this;
    }
    // The low byte goes first: 11 is stored as 0B 00. u32 is built from two of these, so it
    // follows the same order.
    Bytes& u16(uint16_t value) { return u8(static_cast<uint8_t>(value)).u8(static_cast<uint8_t>(value >> 8)); }
    Bytes& u32(uint32_t value) { return u16(static_cast<uint16_t>(value)).u16(static_cast<uint16_t>(value >> 16)); }
    Bytes& raw(const std::string& text) {
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& zeros(size_t count) {
        data.insert(data.end(), count, 0);
        return *this;
    }
    // A text without padding, so the fields after it move with its length. The size is cut to 16
    // bits, so a text has to stay below 65536 bytes.
    Bytes& counted(const std::string& text) { return u16(static_cast<uint16_t>(text.size())).raw(text); }
    // The count (the text's length unless given), then width bytes.
    Bytes& fixed(const std::string& text, size_t width, std::optional<uint16_t> count = {}) {
        // An override changes only the stored number, never the bytes that follow. The text must
        // not be longer than the width, because the padding is width less its size.
        u16(count.value_or(static_cast<uint16_t>(text.size()))).raw(text);
        return zeros(width - text.size());
    }
    // Notes where the named field starts.
    Bytes& mark(const std::string& name) {
        // A mark is an offset into the data so far, so it has to be set just before the field is
        // written. Using a name twice keeps the later offset.
        marks[name] = data.size();
        return *this;
    }

    std::vector<uint8_t> data;
    std::map<std::string, size_t> marks;
};

// The date is stored as the decimal digits of year, month and day, and the time as hours, minutes,
// seconds and hundredths: 9050700 is 09:05:07.
struct Stamp {
    std::string name;
    uint32_t date;
    uint32_t time;
};

struct UserEntry {
    std::string name;
    std::string value;
};

// An "SfxDocumentInfo" stream, every property present unless a case changes it.
struct InfoStream {
    std::string header = "SfxDocumentInfo";
    uint8_t flag = 0;
    Stamp created{"Ann Author", 20081231, 9050700};
    Stamp changed{"Carl Changer", 20080105, 12000000};
    // February 30 is deliberate: day 30 is within 1 to 31, and month lengths are not checked, so
    // this date is expected as text.
    Stamp printed{"Pete Printer", 20080230, 0};
    std::string title = "Budget";
    // Left unset, the count is the title's real length; a case sets it to make the count and the
    // text disagree.
    std::optional<uint16_t> titleCount;
    std::string subject = "Money";
    std::string comment = "Draft\nfor review";
    std::string keywords = "plan";
    std::array<UserEntry, 4> user{{{"Info 1", "v1"}, {"Info 2", "v2"}, {"Info 3", "v3"}, {"Info 4", "v4"}}};
    // Applies to the name of the fourth user field only, so that an overlong count has the whole
    // tail of the stream behind it.
    std::optional<uint16_t> lastUserNameCount;
    std::string templateName = "Report";
    std::string templateFile = "report.stc";
    uint32_t editingTime = 1020300;  // 01:02:03
    uint16_t revision = 7;

    // Writes the fields in the one order the reader accepts. The marks name the places from which
    // other tests cut the stream or read its tail, so moving a mark changes the meaning of those
    // cases.
    Bytes bytes() const {
        Bytes b;
        // Between the header text and the author stand a u16, the flag and four more bytes. With
        // the 15-byte header the flag is at 19 and the author at 24.
        b.mark("header").counted(header).u16(11).mark("flag").u8(flag).u16(1).u8(0).u8(0);
        b.mark("author").fixed(created.name, kStampNameWidth);
        b.mark("creationDate").u32(created.date).u32(created.time);
        b.mark("changer").fixed(changed.name, kStampNameWidth).u32(changed.date).u32(changed.time);
        b.fixed(printed.name, kStampNameWidth).u32(printed.date).u32(printed.time);
        b.mark("title").fixed(title, kTitleWidth, titleCount).fixed(subject, kTitleWidth);
        b.fixed(comment, kCommentWidth).fixed(keywords, kKeywordsWidth);
        // Each user field takes two texts of 2 + 19 bytes, so the fields are 42 bytes apart, and
        // the value's count lies 21 bytes into its field.
        for (size_t k = 0; k < user.size(); ++k) {
            b.mark("user" + std::to_string(k + 1));
            const bool last = k + 1 == user.size();
            b.fixed(user[k].name, kUserTextWidth, last ? lastUserNameCount : std::nullopt);
            b.fixed(user[k].value, kUserTextWidth);
        }
        // The two template texts have no fixed width and are followed by a date and a time. None
        // of the four is sent, but the reader has to pass over them to find the editing time.
        b.mark("templateName").counted(templateName).counted(templateFile).u32(20070101).u32(0);
        b.mark("editingTime").u32(editingTime).mark("revision").u16(revision).mark("end");
        return b;
    }
};

struct VersionEntry {
    std::string first;
    std::string second;
    uint32_t date;
};

// The count can be given apart from the entries, to announce more of them than the stream holds.
Bytes VersionListBytes(const std::vector<VersionEntry>& entries, std::optional<uint16_t> count = {}) {
    Bytes b;
    b.u16(1).u16(count.value_or(static_cast<uint16_t>(entries.size())));
    for (size_t i = 0; i < entries.size(); ++i) {
        b.mark("entry" + std::to_string(i + 1)).counted(entries[i].first).counted(entries[i].second);
        // The stamp name and the time never appear in the expected runs; they are here to be
        // skipped. The date's mark is set behind the name, so cuts can fall inside the date or the
        // time.
        b.fixed("Stored by", kStampNameWidth).mark("date" + std::to_string(i + 1)).u32(entries[i].date).u32(83000000);
    }
    return b.mark("end");
}

// ---------------------------------------------------------------------------
// Expected conversations.

Lines PropertyRun(uint32_t number, const std::string& content) {
    const std::string n = std::to_string(number);
    // The ampersand shows that the host got a pointer and found this number behind it. The end
    // call carries 0xFFFFFFFF in place of the number.
    Lines lines{"OutTagBegin(0xA0010004," + n + ",&" + n + ")"};
    sdchost::Append(lines, sdchost::CharLines(content));
    lines.push_back("OutTagEnd(0xA0010004,0xFFFFFFFF)");
    return lines;
}

// The name forms a run of its own inside the property's run, before the value, and both carry the
// same number. Without a name the inner run is left out and only the value remains.
Lines UserRun(uint32_t number, const std::string& name, const std::string& value) {
    const std::string n = std::to_string(number);
    Lines lines{"OutTagBegin(0xA0010004," + n + ",&" + n + ")"};
    if (!name.empty()) {
        lines.push_back("OutTagBegin(0x201C0000," + n + ",&" + n + ")");
        sdchost::Append(lines, sdchost::CharLines(name));
        lines.push_back("OutTagEnd(0x201C0000,0xFFFFFFFF)");
    }
    sdchost::Append(lines, sdchost::CharLines(value));
    lines.push_back("OutTagEnd(0xA0010004,0xFFFFFFFF)");
    return lines;
}

// What the default InfoStream sends, run by run, with its property number.
std::vector<std::pair<uint32_t, Lines>> DefaultRuns() {
    // The order is that of the stream, not of the numbers, and tests refer to runs by their place
    // here: five runs come before the title, nine before the first user field and thirteen before
    // the editing time. The printer's name, the stamp times and the template have no run.
    return {
        {38, PropertyRun(38, "Ann Author")}, {23, PropertyRun(23, "12/31/08")},
        {3, PropertyRun(3, "Carl Changer")}, {46, PropertyRun(46, "01/05/08")},
        {33, PropertyRun(33, "02/30/08")},   {6, PropertyRun(6, "Budget")},
        {5, PropertyRun(5, "Money")},        {1, PropertyRun(1, "Draft\nfor review")},
        {2, PropertyRun(2, "plan")},         {501, UserRun(501, "Info 1", "v1")},
        {502, UserRun(502, "Info 2", "v2")}, {503, UserRun(503, "Info 3", "v3")},
        {504, UserRun(504, "Info 4", "v4")}, {28, PropertyRun(28, "01:02:03")},
        {48, PropertyRun(48, "7")},
    };
}

// The default runs with some replaced (or, given nullopt, left out).
Lines DefaultWith(const std::map<uint32_t, std::optional<Lines>>& changes) {
    Lines lines;
    for (const auto& [number, run] : DefaultRuns()) {
        // A number missing from the changes keeps its default run, and one mapped to nullopt adds
        // nothing. A changed run takes the place of the old one, so the order stays. A number that
        // is not among the defaults has no effect.
        const auto change = changes.find(number);
        if (change == changes.end())
            sdchost::Append(lines, run);
        else if (change->second)
            sdchost::Append(lines, *change->second);
    }
    return lines;
}

// The first count default runs.
Lines DefaultPrefix(size_t count) {
    Lines lines;
    const auto runs = DefaultRuns();
    // The count may not exceed the fifteen default runs, since the index is not checked.
    for (size_t i = 0; i < count; ++i) sdchost::Append(lines, runs[i].second);
    return lines;
}

// Everything from the offset to the end of the stream, as a text whose count runs past the end
// would deliver it.
std::string Text(const std::vector<uint8_t>& bytes, size_t from) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()};
}

// ---------------------------------------------------------------------------

class DocInfoTest : public ::testing::Test {
protected:
    // The host has to be registered before anything is sent, because the filter reaches it only
    // through the routines set on this proc. ASSERT stops here when there is no proc, so a test
    // body does not run without one.
    void SetUp() override {
        proc_ = VwAllocProc();
        ASSERT_NE(proc_, nullptr);
        host_.RegisterWith(proc_, &VwSetSoRtn, &VwSetUser);
    }
    // The reader has to be closed first, or its stream would still be listed as open below. The
    // checks here apply to every test of the fixture: the host's user words came back right, and
    // no stream was left open.
    void TearDown() override {
        CloseReader();
        VwFreeProc(proc_);
        EXPECT_EQ(host_.wrongUserWords, 0u);
        EXPECT_THAT(storage_.OpenStreams(), IsEmpty());
    }

    // Closes the reader of an earlier call, so at most one is open at a time. The new one is kept
    // in reader_ as well, which lets a test ask for its position after the call and leaves the
    // closing to TearDown.
    StreamReader* OpenReader(const char* name, std::vector<uint8_t> bytes) {
        CloseReader();
        storage_.SetStream(name, std::move(bytes));
        HostStream* stream = sdc::OpenSubStream(storage_.storage(), name);
        EXPECT_NE(stream, nullptr);
        // The reader takes over the stream, which is why the stream itself is not kept and is
        // reached again only through ReaderDestroy.
        reader_ = sdc::ReaderCreate(stream, sdc::ReaderBufferSizeFromHost());
        EXPECT_NE(reader_, nullptr);
        return reader_;
    }
    void CloseReader() {
        // Destroying the reader gives back the stream it was made on, and that is what gets
        // closed. Setting the pointer to null lets TearDown call this again, or call it when no
        // reader was ever opened.
        if (reader_ != nullptr) sdc::HostClose(sdc::ReaderDestroy(reader_));
        reader_ = nullptr;
    }

    // Check mode returns the protection flag. The reader stays open afterwards, so its position
    // can still be checked.
    uint8_t Check(std::vector<uint8_t> bytes) {
        return sdc::ReadDocumentInfo(OpenReader(kInfoStream, std::move(bytes)), sdc::kInfoCheckMode, proc_);
    }
    void SendProperties(std::vector<uint8_t> bytes) {
        // In output mode the result is 0 even for a stream cut short; what went wrong shows only
        // in the calls the host received.
        EXPECT_EQ(sdc::ReadDocumentInfo(OpenReader(kInfoStream, std::move(bytes)), sdc::kInfoOutputMode, proc_), 0);
    }
    void SendVersions(std::vector<uint8_t> bytes) {
        sdc::ReadVersionList(OpenReader(kVersionStream, std::move(bytes)), proc_);
    }
    // Counts the reads the storage served for one stream. Tests of cut streams use it to see that
    // the filter stopped at the end and did not keep asking.
    uint64_t HostReads(const char* name) const { return storage_.Counts(name).reads; }

    sdchost::MemoryStorage storage_;
    sdchost::RecordingHost host_;
    FilterProc* proc_ = nullptr;
    StreamReader* reader_ = nullptr;
};

// ---------------------------------------------------------------------------
// Stored dates and times.

struct StoredValueCase {
    uint32_t stored;
    const char* text;  // empty: not valid
};

// GoogleTest calls this to show the parameter when a test fails; otherwise it would print the raw
// bytes of the struct.
void PrintTo(const StoredValueCase& c, std::ostream* os) { *os << c.stored; }

class DateTextTest : public DocInfoTest, public ::testing::WithParamInterface<StoredValueCase> {};
class TimeTextTest : public DocInfoTest, public ::testing::WithParamInterface<StoredValueCase> {};

// Both readers consume the 4 bytes whatever they hold and leave a
// zero-terminated text, empty when the value is not valid.
void ExpectText(uint8_t made, const char* buffer, const char* expected) {
    // The return value and the text have to agree: 1 with a text, 0 with an empty one.
    EXPECT_EQ(made, expected[0] != '\0' ? 1 : 0);
    EXPECT_STREQ(buffer, expected);
}

TEST_P(DateTextTest, GivesMonthDayYearOrNothing) {
    // Four more bytes stand behind the value, so a reader that takes too many has something to
    // take and is caught by the position check below.
    StreamReader* reader = OpenReader(kInfoStream, Bytes().u32(GetParam().stored).u32(0).data);
    char buffer[sdc::kDateTextSize];
    // Filling the buffer with a letter shows that the reader writes the terminator itself, also
    // for a value that is not valid.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    ExpectText(sdc::ReadDateText(reader, buffer), buffer, GetParam().text);
    EXPECT_EQ(sdc::ReaderTell(reader), 4u);
}

// The value is split by decimal division: 20081231 gives year 2008, month 12 and day 31, and only
// the last two digits of the year are shown. The year is cut to 16 bits before it is checked, so
// 655370000 + 1231 has year 65537, which becomes 1 and is printed as 01.
INSTANTIATE_TEST_SUITE_P(Dates, DateTextTest,
                         ::testing::Values(StoredValueCase{20081231, "12/31/08"}, StoredValueCase{20080105, "01/05/08"},
                                           StoredValueCase{20080230, "02/30/08"},  // month lengths are not checked
                                           StoredValueCase{19990101, "01/01/99"},
                                           StoredValueCase{20081301, ""},  // month 13
                                           StoredValueCase{20080001, ""},  // month 0
                                           StoredValueCase{20081200, ""},  // day 0
                                           StoredValueCase{20081232, ""},  // day 32
                                           StoredValueCase{1231, ""},      // year 0
                                           // year 65536 taken to 16 bits is 0, 65537 is 1
                                           StoredValueCase{655360000 + 1231, ""},
                                           StoredValueCase{655370000 + 1231, "12/31/01"}, StoredValueCase{0, ""},
                                           StoredValueCase{0xFFFFFFFF, ""}));

// The same contract as for dates, except that 0 is a valid value here and gives 00:00:00.
TEST_P(TimeTextTest, GivesHoursMinutesSecondsOrNothing) {
    StreamReader* reader = OpenReader(kInfoStream, Bytes().u32(GetParam().stored).u32(0).data);
    char buffer[sdc::kDateTextSize];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    ExpectText(sdc::ReadTimeText(reader, buffer), buffer, GetParam().text);
    EXPECT_EQ(sdc::ReaderTell(reader), 4u);
}

// 9050799 splits into 9, 05, 07 and 99 hundredths, which are dropped. Hours are cut to 8 bits
// before the check, so 260 becomes 260 - 256 = 4 and passes, while 13 stays 13 and fails. Minutes
// and seconds have to be below 60.
INSTANTIATE_TEST_SUITE_P(Times, TimeTextTest,
                         ::testing::Values(StoredValueCase{9050700, "09:05:07"},
                                           StoredValueCase{9050799, "09:05:07"},  // hundredths never shown
                                           StoredValueCase{12000000, "12:00:00"}, StoredValueCase{0, "00:00:00"},
                                           StoredValueCase{12595900, "12:59:59"},
                                           StoredValueCase{13000000, ""},  // a twelve-hour clock
                                           StoredValueCase{600000, ""},    // 60 minutes
                                           StoredValueCase{6000, ""},      // 60 seconds
                                           // 260 hours taken to 8 bits is 4
                                           StoredValueCase{260000000, "04:00:00"}, StoredValueCase{0xFFFFFFFF, ""}));

// ---------------------------------------------------------------------------
// Check mode.

struct CheckCase {
    const char* what;
    std::vector<uint8_t> stream;
    // The flag is returned as stored and not reduced to 0 or 1, so any value other than 0 refuses.
    uint8_t answer;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class CheckModeTest : public DocInfoTest, public ::testing::WithParamInterface<CheckCase> {};

// The position has to be back at 0 so that the same reader can be used for the output pass, and
// nothing may have been sent by then.
TEST_P(CheckModeTest, AnswersTheProtectionFlagAndReturnsToTheStart) {
    EXPECT_EQ(Check(GetParam().stream), GetParam().answer);
    EXPECT_EQ(sdc::ReaderTell(reader_), 0u);
    EXPECT_THAT(host_.lines, IsEmpty());
}

// Changing the header as well shows that the flag is found through the header's count and not at a
// fixed offset.
InfoStream WithFlag(uint8_t flag, std::string header = "SfxDocumentInfo") {
    InfoStream info;
    info.flag = flag;
    info.header = std::move(header);
    return info;
}

// The header of 300 bytes needs both bytes of its count. The three short streams end before the
// flag in different places, and each answers 0xFF, so a document whose flag cannot be read is
// refused like a protected one.
INSTANTIATE_TEST_SUITE_P(
    Flags, CheckModeTest,
    ::testing::Values(CheckCase{"flag 0", WithFlag(0).bytes().data, 0},
                      CheckCase{"flag 1", WithFlag(1).bytes().data, 1},
                      CheckCase{"flag 0xFF", WithFlag(0xFF).bytes().data, 0xFF},
                      CheckCase{"no header text", WithFlag(0, "").bytes().data, 0},
                      CheckCase{"long header text", WithFlag(1, std::string(300, 'h')).bytes().data, 1},
                      // The end-of-data fetch's low byte is nonzero: no flag refuses.
                      CheckCase{"empty stream", {}, 0xFF},
                      CheckCase{"ends in the header text", Bytes().u16(15).raw("Sfx").data, 0xFF},
                      CheckCase{"ends before the flag", Bytes().counted("Sfx").u16(11).data, 0xFF}));

// ---------------------------------------------------------------------------
// Output mode on whole streams.

TEST_F(DocInfoTest, SendsEveryPropertyInStreamOrder) {
    // The default stream has no empty or invalid field that would be left out, so all fifteen runs
    // are expected.
    SendProperties(InfoStream().bytes().data);
    EXPECT_THAT(host_.lines, ElementsAreArray(DefaultPrefix(DefaultRuns().size())));
}

struct PropertyCase {
    const char* what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*change)(InfoStream&);
    std::map<uint32_t, std::optional<Lines>> expected;  // runs that differ from the default
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.what; }

class PropertyTest : public DocInfoTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTest, SendsTheChangedRuns) {
    // Starts from the default stream and changes one thing, so the expectation names only the runs
    // that differ. A change that upset a later field would show in the runs taken from the
    // defaults.
    InfoStream info;
    GetParam().change(info);
    SendProperties(info.bytes().data);
    EXPECT_THAT(host_.lines, ElementsAreArray(DefaultWith(GetParam().expected)));
}

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// An empty text or a date or time that is not valid leaves its whole run out, and the runs around
// it stay. For a user field the value decides: a name alone sends nothing, while a value alone is
// sent without the name run. Revision 0 is a number like any other and is sent.
INSTANTIATE_TEST_SUITE_P(
    Fields, PropertyTest,
    ::testing::Values(
        // All fields are placed from the header text's count.
        PropertyCase{"no header text", [](InfoStream& i) { i.header = ""; }, {}},
        PropertyCase{"header text of 200 bytes", [](InfoStream& i) { i.header = Repeat('h', 200); }, {}},
        PropertyCase{"the flag is ignored", [](InfoStream& i) { i.flag = 1; }, {}},
        PropertyCase{"empty author", [](InfoStream& i) { i.created.name = ""; }, {{38, std::nullopt}}},
        PropertyCase{"empty title", [](InfoStream& i) { i.title = ""; }, {{6, std::nullopt}}},
        PropertyCase{"full-width comment",
                     [](InfoStream& i) { i.comment = Repeat('c', 255); },
                     {{1, PropertyRun(1, Repeat('c', 255))}}},
        // The count beyond the width reads on into the subject's count and
        // text; the subject is still read at its own place.
        PropertyCase{"title count beyond its width",
                     [](InfoStream& i) {
                         i.title = Repeat('t', 63);
                         // 63 letters, the two bytes of the subject's count and the five of
                         // "Money" make exactly 70.
                         i.titleCount = 70;
                     },
                     {{6, PropertyRun(6, Repeat('t', 63) + std::string("\x05\x00", 2) + "Money")}}},
        PropertyCase{"bytes above 127 and zero bytes",
                     [](InfoStream& i) { i.created.name = std::string("A\xE4\0B", 4); },
                     {{38, PropertyRun(38, std::string("A\xE4\0B", 4))}}},
        PropertyCase{
            "creation date with month 13", [](InfoStream& i) { i.created.date = 20081301; }, {{23, std::nullopt}}},
        PropertyCase{"print date 0", [](InfoStream& i) { i.printed.date = 0; }, {{33, std::nullopt}}},
        PropertyCase{"editing time of 13 hours", [](InfoStream& i) { i.editingTime = 13000000; }, {{28, std::nullopt}}},
        PropertyCase{"editing time of 260 hours",
                     [](InfoStream& i) { i.editingTime = 260000000; },
                     {{28, PropertyRun(28, "04:00:00")}}},
        PropertyCase{
            "user field with a name and no value", [](InfoStream& i) { i.user[0].value = ""; }, {{501, std::nullopt}}},
        PropertyCase{"user field with a value and no name",
                     [](InfoStream& i) { i.user[1].name = ""; },
                     {{502, UserRun(502, "", "v2")}}},
        PropertyCase{"empty user field", [](InfoStream& i) { i.user[3] = {}; }, {{504, std::nullopt}}},
        PropertyCase{"full-width user field",
                     [](InfoStream& i) {
                         // Both texts fill their 19 bytes without padding, so the value's count
                         // follows the name's last byte directly.
                         i.user[2] = {Repeat('n', 19), Repeat('v', 19)};
                     },
                     {{503, UserRun(503, Repeat('n', 19), Repeat('v', 19))}}},
        PropertyCase{"long template names",
                     [](InfoStream& i) {
                         // The editing time and the revision come after these texts, so both
                         // default runs arrive only if the skip follows the two stored counts.
                         i.templateName = Repeat('a', 300);
                         i.templateFile = "";
                     },
                     {}},
        PropertyCase{"revision 0", [](InfoStream& i) { i.revision = 0; }, {{48, PropertyRun(48, "0")}}},
        PropertyCase{"revision 10", [](InfoStream& i) { i.revision = 10; }, {{48, PropertyRun(48, "10")}}},
        PropertyCase{"revision 65535", [](InfoStream& i) { i.revision = 65535; }, {{48, PropertyRun(48, "65535")}}}));

// The host may read the number behind the pointer until the run ends; a user
// field's name run carries the pointer of its property run.
struct PointerLog {
    // Used as a stack of the runs begun and not yet ended, with the pointer each one was given.
    // Problems are collected as text, since the routines run inside the filter's call and the test
    // judges them afterwards.
    std::vector<std::pair<uint32_t, const uint32_t*>> open;
    std::vector<std::string> faults;
};
// The routines are plain functions without a place for a test object, so they find the log through
// this global. It is set only while a test is sending.
PointerLog* g_pointerLog = nullptr;

// Checks the number behind the pointer at the start of a run, then remembers the pointer so that
// it can be read again at the end.
int32_t SDC_CALL NoteTagBegin(uint32_t tag, uint32_t value, const uint32_t* holder, uint64_t, uint64_t) {
    if (holder == nullptr || *holder != value) g_pointerLog->faults.push_back("begin " + std::to_string(value));
    // A name run has to be inside an open run, and its pointer must be the same address as that
    // run's, not merely one holding an equal number. The test for empty comes first because back()
    // needs an element.
    if (tag == SDC_FIELD_NAME_TAG && (g_pointerLog->open.empty() || g_pointerLog->open.back().second != holder))
        g_pointerLog->faults.push_back("name run of " + std::to_string(value) + " has its own pointer");
    g_pointerLog->open.emplace_back(value, holder);
    return 0;
}
int32_t SDC_CALL NoteTagEnd(uint32_t, uint32_t, uint64_t, uint64_t) {
    // Runs close in reverse order, so the last one opened is the one that ends here. Reading the
    // number again through the pointer shows whether the filter has reused or changed that storage
    // while the run was open.
    const auto [value, holder] = g_pointerLog->open.back();
    if (holder == nullptr || *holder != value) g_pointerLog->faults.push_back("end " + std::to_string(value));
    g_pointerLog->open.pop_back();
    return 0;
}

TEST_F(DocInfoTest, RunNumberStaysBehindItsPointerUntilTheRunEnds) {
    PointerLog log;
    g_pointerLog = &log;
    // These take the place of the recording host's routines that SetUp registered, so the two
    // calls are no longer recorded in host_.lines; all other calls still go there.
    VwSetSoRtn(SDC_OUT_TAG_BEGIN, reinterpret_cast<SdcRoutine>(&NoteTagBegin), proc_);
    VwSetSoRtn(SDC_OUT_TAG_END, reinterpret_cast<SdcRoutine>(&NoteTagEnd), proc_);
    SendProperties(InfoStream().bytes().data);
    // The log is a local object, so the global must not keep pointing at it once the test is over.
    g_pointerLog = nullptr;
    EXPECT_THAT(log.faults, IsEmpty());
    // A run left here would have begun without ever ending.
    EXPECT_THAT(log.open, IsEmpty());
}

// ---------------------------------------------------------------------------
// Output mode on streams cut short: output stops at the first field that lies
// past the end, a text cut inside its bytes sends what exists and is closed.

struct CutCase {
    // Names one of the marks set while the stream was written. Measuring from a mark keeps the
    // cases valid when fields before it change their length.
    const char* field;  // where the cut is measured from
    size_t bytesKept;   // of that field
    // Runs come in stream order, so a number is enough to say which of them arrived whole.
    size_t wholeRuns;   // default runs sent in full
    // The calls of the run that was cut. It is empty when the cut falls in a count, date, time or
    // padding, because then no run is begun.
    Lines partial;      // then this
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.field << " + " << c.bytesKept; }

class PropertyCutTest : public DocInfoTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(PropertyCutTest, StopsAtTheFirstFieldPastTheEnd) {
    const Bytes whole = InfoStream().bytes();
    const size_t cut = whole.marks.at(GetParam().field) + GetParam().bytesKept;
    // Keeps the end iterator below within the data if a case asks for more bytes than the stream
    // has.
    ASSERT_LE(cut, whole.data.size());
    SendProperties({whole.data.begin(), whole.data.begin() + static_cast<std::ptrdiff_t>(cut)});
    Lines expected = DefaultPrefix(GetParam().wholeRuns);
    sdchost::Append(expected, GetParam().partial);
    EXPECT_THAT(host_.lines, ElementsAreArray(expected));
    // The lines alone would not show a filter that goes on fetching past the end without sending
    // anything, so the number of reads is limited too.
    EXPECT_LT(HostReads(kInfoStream), kFewHostReads);
}

// Where the count is whole, the run begins even if no byte of the text follows, and it is closed.
// "Ann Author" takes 2 + 10 = 12 bytes, so a cut at 12 sends the run in full and stops in the
// padding. In a user field the name run waits for the value's count: at 21 and 22 nothing of field
// 501 goes out, and at 23 the name is sent with an empty value.
INSTANTIATE_TEST_SUITE_P(Cuts, PropertyCutTest,
                         ::testing::Values(CutCase{"header", 0, 0, {}},                       // empty stream
                                           CutCase{"header", 5, 0, {}},                       // inside the header text
                                           CutCase{"flag", 0, 0, {}},                         // the flag is missing
                                           CutCase{"author", 0, 0, {}},                       // its count is missing
                                           CutCase{"author", 1, 0, {}},                       // half of its count
                                           CutCase{"author", 2, 0, PropertyRun(38, "")},      // none of its bytes
                                           CutCase{"author", 6, 0, PropertyRun(38, "Ann ")},  // some of its bytes
                                           CutCase{"author", 12, 1, {}},                      // all bytes, padding cut
                                           CutCase{"creationDate", 3, 1, {}},                 // date cut
                                           CutCase{"creationDate", 4, 2, {}},                 // its time is missing
                                           CutCase{"changer", 2, 2, PropertyRun(3, "")},      // count, no bytes
                                           CutCase{"user1", 21, 9, {}},                       // value count missing
                                           CutCase{"user1", 22, 9, {}},                       // half of the value count
                                           CutCase{"user1", 23, 9, UserRun(501, "Info 1", "")},
                                           CutCase{"user1", 24, 9, UserRun(501, "Info 1", "v")},
                                           CutCase{"templateName", 1, 13, {}},  // half of a skipped count
                                           CutCase{"templateName", 5, 13, {}},  // skipped text cut
                                           CutCase{"editingTime", 2, 13, {}},   // time cut
                                           CutCase{"revision", 0, 14, {}},      // no revision run at all
                                           CutCase{"revision", 1, 14, {}}, CutCase{"end", 0, 15, {}}));

// A count that runs past the end sends the bytes that exist and ends output:
// nothing after it is sent.
TEST_F(DocInfoTest, TitleRunningPastTheEndSendsTheRestOfTheStream) {
    InfoStream info;
    // Only 716 bytes are left behind the title's count, so 5000 runs past the end.
    info.titleCount = 5000;
    const Bytes b = info.bytes();
    SendProperties(b.data);
    Lines expected = DefaultPrefix(5);
    // The content starts behind the two count bytes and includes the raw counts, dates and padding
    // of all later fields. None of them is sent again as a field of its own.
    sdchost::Append(expected, PropertyRun(6, Text(b.data, b.marks.at("title") + 2)));
    EXPECT_THAT(host_.lines, ElementsAreArray(expected));
}

TEST_F(DocInfoTest, UserFieldNameRunningPastTheEndClosesBothRuns) {
    InfoStream info;
    // The name swallows the rest of the stream, including its own value's count, so no value can
    // follow.
    info.lastUserNameCount = 5000;
    const Bytes b = info.bytes();
    SendProperties(b.data);
    // Twelve runs come before the fourth user field. Both of its tags must still be closed, the
    // inner one first, or the host would be left inside an open run.
    Lines expected = DefaultPrefix(12);
    expected.push_back("OutTagBegin(0xA0010004,504,&504)");
    expected.push_back("OutTagBegin(0x201C0000,504,&504)");
    sdchost::Append(expected, sdchost::CharLines(Text(b.data, b.marks.at("user4") + 2)));
    expected.push_back("OutTagEnd(0x201C0000,0xFFFFFFFF)");
    expected.push_back("OutTagEnd(0xA0010004,0xFFFFFFFF)");
    EXPECT_THAT(host_.lines, ElementsAreArray(expected));
}

// ---------------------------------------------------------------------------
// Version list.

const VersionEntry kFirstVersion{"1.0", "First draft", 20080105};
// The letter t is not a hex digit, so the escape ends before it and the text has four bytes. The
// byte above 127 must arrive unchanged.
const VersionEntry kSecondVersion{"1.1", "Sp\xE4t", 20081231};
const VersionEntry kThirdVersion{"2.0", "Final", 20090630};

// The date is sent last although its number, 56, is the lowest. Its text is passed in by the
// caller so that the expectation does not repeat the conversion under test.
Lines VersionRuns(const VersionEntry& entry, const char* date) {
    Lines lines = PropertyRun(57, entry.first);
    sdchost::Append(lines, PropertyRun(58, entry.second));
    sdchost::Append(lines, PropertyRun(56, date));
    return lines;
}

struct VersionCase {
    const char* what;
    std::vector<VersionEntry> entries;
    Lines expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.what; }

class VersionListTest : public DocInfoTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionListTest, SendsEachEntrysRunsInOrder) {
    // The count matches the entries here; lists that announce more than they hold are among the
    // cut cases.
    SendVersions(VersionListBytes(GetParam().entries).data);
    EXPECT_THAT(host_.lines, ElementsAreArray(GetParam().expected));
}

using sdchost::Concat;

// An empty entry sends no run, yet its three counts, the 31 bytes of the name, the date and the
// time take 45 bytes, so the next entry starts at 4 + 45 = 49. In the last case the empty text and
// the invalid date each drop only their own run.
INSTANTIATE_TEST_SUITE_P(
    Entries, VersionListTest,
    ::testing::Values(
        VersionCase{"no entry", {}, {}},
        VersionCase{"one entry", {kFirstVersion}, VersionRuns(kFirstVersion, "01/05/08")},
        VersionCase{"three entries, entry by entry",
                    {kFirstVersion, kSecondVersion, kThirdVersion},
                    Concat({VersionRuns(kFirstVersion, "01/05/08"), VersionRuns(kSecondVersion, "12/31/08"),
                            VersionRuns(kThirdVersion, "06/30/09")})},
        // Its 45 bytes are passed over all the same.
        VersionCase{"an empty entry first", {{"", "", 0}, kThirdVersion}, VersionRuns(kThirdVersion, "06/30/09")},
        VersionCase{"one empty text and an invalid date", {{"", "Note", 20081301}}, PropertyRun(58, "Note")}));

// Holds finished bytes rather than entries, because a cut can fall in the middle of any field.
struct VersionCutCase {
    const char* what;
    std::vector<uint8_t> stream;
    Lines expected;
};

void PrintTo(const VersionCutCase& c, std::ostream* os) { *os << c.what; }

class VersionCutTest : public DocInfoTest, public ::testing::WithParamInterface<VersionCutCase> {};

TEST_P(VersionCutTest, EndsTheListWhereTheStreamEnds) {
    SendVersions(GetParam().stream);
    EXPECT_THAT(host_.lines, ElementsAreArray(GetParam().expected));
    // Matters most for the list that announces 65535 entries and holds one: the loop has to end
    // with the data and not with the count.
    EXPECT_LT(HostReads(kVersionStream), kFewHostReads);
}

// An unknown field name makes at() throw, so a misspelt case fails and does not cut at the start
// by chance.
std::vector<uint8_t> CutAt(const Bytes& b, const std::string& field, size_t bytesKept) {
    return {b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(b.marks.at(field) + bytesKept)};
}

// Built from the two constants above, which are set up earlier because they are defined earlier in
// the same source; it has to stay below them.
const Bytes kTwoVersions = VersionListBytes({kFirstVersion, kThirdVersion});

// The second entry's first text, "2.0", takes 2 + 3 bytes: a cut at 1 leaves half its count, one
// at 3 leaves the "2", and one at 6 leaves half of the next count. Runs already sent stay sent. A
// date that is complete goes out even when the time behind it is cut, since the time is only
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cuts, VersionCutTest,
    ::testing::Values(
        VersionCutCase{"empty stream", {}, {}}, VersionCutCase{"count missing", Bytes().u16(1).u8(3).data, {}},
        VersionCutCase{"more entries announced than stored", VersionListBytes({kFirstVersion}, 65535).data,
                       VersionRuns(kFirstVersion, "01/05/08")},
        VersionCutCase{"first text's count missing", CutAt(kTwoVersions, "entry2", 1),
                       VersionRuns(kFirstVersion, "01/05/08")},
        VersionCutCase{"first text cut", CutAt(kTwoVersions, "entry2", 3),
                       Concat({VersionRuns(kFirstVersion, "01/05/08"), PropertyRun(57, "2")})},
        VersionCutCase{"second text's count missing", CutAt(kTwoVersions, "entry2", 6),
                       Concat({VersionRuns(kFirstVersion, "01/05/08"), PropertyRun(57, "2.0")})},
        VersionCutCase{
            "date cut", CutAt(kTwoVersions, "date2", 2),
            Concat({VersionRuns(kFirstVersion, "01/05/08"), PropertyRun(57, "2.0"), PropertyRun(58, "Final")})},
        VersionCutCase{"time cut after the date", CutAt(kTwoVersions, "date2", 6),
                       Concat({VersionRuns(kFirstVersion, "01/05/08"), VersionRuns(kThirdVersion, "06/30/09")})}));

// ---------------------------------------------------------------------------
// Date and time display formats.

TEST_F(DocInfoTest, SendsTheDateBaseAndThreeFormats) {
    // The formats are fixed and come from no stream, so this test opens no reader.
    sdc::SendDateFormats(proc_);
    const Lines date{"OutSpecial(291)", "OutChar(47)", "OutSpecial(289)", "OutChar(47)", "OutSpecial(296)"};
    const Lines time{"OutSpecial(297)", "OutChar(58)", "OutSpecial(299)", "OutChar(58)",
                     "OutSpecial(301)", "OutChar(32)", "OutSpecial(303)"};
    // The third format is the first two joined by a space, so both parts are written once and used
    // twice. Characters 47, 58 and 32 are the slash, the colon and the space.
    const Lines expected = Concat({{"OutProperty(84,2415019,0,0)", "OutTagBegin(0xA0100000,1,null)"},
                                   date,
                                   {"OutTagEnd(0xA0100000,1)", "OutTagBegin(0xA0100000,2,null)"},
                                   time,
                                   {"OutTagEnd(0xA0100000,2)", "OutTagBegin(0xA0100000,3,null)"},
                                   date,
                                   {"OutChar(32)"},
                                   time,
                                   {"OutTagEnd(0xA0100000,3)"}});
    // Guards the expectation itself: 2 + 5 + 2 + 7 + 2 + 5 + 1 + 7 + 1 = 32 calls.
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_THAT(host_.lines, ElementsAreArray(expected));
}

}  // namespace
