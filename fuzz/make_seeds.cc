// Writes the seed corpora: documents made by the test document builder with
// every kind of record and cell, for the conversation target each framed with
// a few different host plans, for the compound target as compound files, and
// for the targets that start at the output routines (sinks, workbooks) as the
// routine calls the filter makes for them.
//
//   sdc_fuzz_seeds CONVERSATION_DIRECTORY [COMPOUND_DIRECTORY [ROUTINES_DIRECTORY]]
#include "compound/compound_writer.h"
#include "conversation/conversation.h"
#include "doc_builder.h"
#include "fuzz_host.h"
#include "routine_calls.h"
#include "testing/memory_storage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using sdctest::Document;

// Picks four streams out of the built document and keys them by the conversation target's own
// identifiers, the form EncodeCase takes. The compound and routine seeds go through byName()
// instead, so a new stream kind has to be added here by hand to reach the conversation seeds.
sdcfuzz::Streams StreamsOf(const sdctest::BuiltDocument& built) {
    sdcfuzz::Streams streams;
    streams[sdcfuzz::kCalcDocument] = built.streams.starCalcDocument;
    streams[sdcfuzz::kStyleSheets] = built.streams.styleSheets;
    streams[sdcfuzz::kDocumentInfo] = built.streams.documentInfo;
    streams[sdcfuzz::kVersionList] = built.streams.versionList;
    return streams;
}

// Lays the kinds down one to a row, 0 to 9, in a single column. Damaged() starts from this
// document, so a change here also changes what its cut falls on.
Document EveryCellKind() {
    Document d;
    d.styles = sdctest::TextItemStyles({"first item", "second item"});
    auto& column = d.sheet("Cells").column(0);
    column.number(0, 1.5).text(1, "text\twith\ntab").text(2, "other", sdctest::SecondTextCellKind);
    column.formula(3, sdctest::NumberFormula(2.25, sdctest::DateResultFormat));
    column.formula(4, sdctest::TextFormula("formula text"));
    column.empty(5).otherKind(6, 9);
    column.edit(7, sdctest::ParagraphEdit({"para one", "para two"}));
    column.edit(8, sdctest::OwnPoolEdit({3994, 4000, 4022}));
    column.edit(9, sdctest::OwnPoolEdit({4022}));
    // Row 2 goes in before row 0, and the text is the lone byte 0xff, which cannot occur in valid
    // UTF-8, so it has to be decoded before it can be written as such.
    d.sheet("Second").column(3).number(2, -7.0).text(0, std::string(1, '\xff'));
    return d;
}

Document ManySheets() {
    Document d;
    for (int i = 0; i < 5; ++i) {
        auto& sheet = d.sheet("Sheet" + std::to_string(i));
        // The sheet() call above has already added the sheet, so skipping here leaves it in the
        // document with no columns.
        if (i == 2) continue;  // a sheet without cells
        // The columns move with the sheet number: i = 1 uses columns 7 and 37, i = 4 uses 28 and
        // 58. The text in row 20 leaves a gap of unused rows below the number in row i.
        sheet.column(static_cast<uint8_t>(i * 7)).number(static_cast<uint16_t>(i), i * 1.0).text(20, "t");
        sheet.column(static_cast<uint8_t>(i * 7 + 30)).text(0, "far column");
    }
    // An extra sheet start record for the second sheet. The index relies on the loop above having
    // added the sheets.
    d.calc->sheets[1].after.push_back(sdctest::SheetStartRecord());
    return d;
}

Document WithInformation() {
    Document d;
    d.sheet("Info").column(1).text(0, "x");
    auto& info = *d.info;
    info.creation = {"Creator", sdctest::StoredDate(1999, 12, 31), sdctest::StoredTime(11, 59, 58, 0)};
    // 30 February is no calendar day, so code that formats stored dates meets one it cannot take
    // at face value.
    info.change = {"Changer", sdctest::StoredDate(2001, 2, 30), 0};
    info.title = "Title";
    info.subject = "Subject";
    info.comment = "A comment";
    info.keywords = "key words";
    info.userFields[0] = {"Name", "Value"};
    // Fields 1 and 2 are left as they were constructed and field 3 has a value without a name, so
    // the filled fields are neither adjacent nor all complete.
    info.userFields[3] = {"", "Only value"};
    info.templateName = "template";
    info.editingTime = sdctest::StoredTime(1, 2, 3, 4);
    info.revision = 12345;
    sdctest::VersionList versions;
    versions.entries.push_back({"v1", "first", "Someone", sdctest::StoredDate(2000, 1, 1), 0});
    // Date and time are both 0 here, where the first entry has a real date.
    versions.entries.push_back({"v2", "second", "Other", 0, 0});
    d.versions = versions;
    return d;
}

Document Protected() {
    Document d;
    d.sheet("P").column(0).number(0, 1);
    d.info->protection = 1;
    return d;
}

Document NoCells() {
    Document d;
    d.sheet("Empty");
    return d;
}

Document Damaged() {
    Document d = EveryCellKind();
    // The truncation setting is the one difference from every-cell-kind, so comparing the two
    // seeds shows the effect of the cut alone.
    d.calc->damage.truncateAt = 90;
    return d;
}

Document Unsorted() {
    Document d;
    auto& column = d.sheet("Rows").column(2);
    // Rows are added as 5, 3, 3, 1: the order falls, and row 3 gets both a number and a text. The
    // next statement adds column 1 after column 2, which breaks the column order too.
    column.number(5, 1).number(3, 2).text(3, "same row").empty(1);
    d.calc->sheets[0].column(1).number(0, 3);
    return d;
}

// Every output routine the filter calls, written down in the routine call
// language; sheet ends are answered as the command's sink answers them, so
// that each sheet comes with its own section.
class CallRecorder final : public sdchost::ConversationHost {
public:
    void RegisterWith(FilterProc* proc, const sdchost::FilterEntries& entries) override {
        // The routines are handed over untyped, so the compiler does not check the pairs of number
        // and function below. A function under the wrong number would be called with arguments it
        // does not expect.
        const auto set = [&](int16_t number, SdcRoutine routine) { entries.setSoRtn(number, routine, proc); };
        set(SDC_OUT_CHAR, Untyped(&Char));
        set(SDC_OUT_SPECIAL, Untyped(&Special));
        set(SDC_OUT_BREAK, Untyped(&Break));
        set(SDC_OUT_COLUMNS_BEGIN, Untyped(&Nothing));
        set(SDC_OUT_COLUMNS_END, Untyped(&Nothing));
        set(SDC_OUT_SECTION_ATTR, Untyped(&SectionAttr));
        set(SDC_OUT_SECTION_NAME, Untyped(&SectionName));
        set(SDC_OUT_SECTION_INFO, Untyped(&SectionInfoCall));
        set(SDC_OUT_TAG_BEGIN, Untyped(&TagBegin));
        set(SDC_OUT_TAG_END, Untyped(&TagEnd));
        set(SDC_OUT_DEFINE_TEXT, Untyped(&DefineText));
        set(SDC_OUT_COLUMN_ATTR, Untyped(&ColumnAttr));
        set(SDC_OUT_BLANK_CELLS, Untyped(&BlankCells));
        set(SDC_OUT_TEXT_CELL, Untyped(&TextCell));
        set(SDC_OUT_CELL_ATTR, Untyped(&CellAttr));
        set(SDC_OUT_NUMBER_CELL, Untyped(&NumberCell));
        set(SDC_OUT_PROPERTY, Untyped(&Property));
        // The routines are static functions, so the recorder's address travels as the user value
        // and comes back as their argument u. The recorder must stay at this address until the
        // conversation is over.
        entries.setUser(reinterpret_cast<uintptr_t>(this), 0, proc);
    }
    // This record reaches the host as a method call, not as an output routine, but goes into the
    // same bytes, which keeps its place among the calls.
    void OnFileInfo(const FileInfo& info) override { calls.FileInfoRecord(info); }

    sdcfuzz::RoutineCallWriter calls;

private:
    static CallRecorder& Of(uint64_t user) {
        auto& recorder = *reinterpret_cast<CallRecorder*>(static_cast<uintptr_t>(user));
        // Counts on behalf of the routines, so a routine must go through Of once per call. Break
        // and SectionInfoCall hold on to the reference, as a second Of would count the call twice.
        ++recorder.signals.calls;
        return recorder;
    }
    template <typename Routine>
    static SdcRoutine Untyped(Routine routine) {
        // A function pointer may be stored as another function type but must be called through its
        // real one, so the signatures below have to match what the filter calls.
        return reinterpret_cast<SdcRoutine>(routine);
    }
    static int32_t SDC_CALL Char(uint16_t c, uint64_t u, uint64_t) { return Of(u).calls.Char(c), 0; }
    static int32_t SDC_CALL Special(uint16_t code, uint64_t u, uint64_t) { return Of(u).calls.Special(code), 0; }
    static int32_t SDC_CALL Break(uint16_t kind, uint32_t, uint64_t u, uint64_t) {
        CallRecorder& recorder = Of(u);
        recorder.calls.Break(kind);
        if (kind == SDC_BREAK_DOCUMENT_END) recorder.signals.documentEnded = true;
        if (kind != SDC_BREAK_SHEET_END) return 0;
        recorder.signals.sheetEnded = true;
        // PlayRoutineCalls ignores answers to breaks, so this value steers the filter during
        // recording and is not itself part of the seed.
        return sdchost::RoutineSink::kEndChunkAnswer;
    }
    // Column begin and end have no code in the routine language. Nothing is written for them, but
    // Of still counts the call.
    static int32_t SDC_CALL Nothing(uint64_t u, uint64_t) { return Of(u), 0; }
    static int32_t SDC_CALL SectionAttr(uint32_t a, uint32_t b, uint32_t, uint64_t u, uint64_t) {
        return Of(u).calls.SectionAttr(a, b), 0;
    }
    static int32_t SDC_CALL SectionName(const char* name, uint64_t u, uint64_t) {
        // A string_view must not be made from a null pointer, so a null name is recorded as an
        // empty one: the code byte and a length of 0.
        return Of(u).calls.SectionName(name != nullptr ? name : ""), 0;
    }
    static int32_t SDC_CALL SectionInfoCall(const SectionInfo* info, uint64_t u, uint64_t) {
        CallRecorder& recorder = Of(u);
        // Without a record the section is written down with one row; the signal below is set in
        // either case.
        recorder.calls.SectionInfo(info != nullptr ? info->rowCount : 1);
        recorder.signals.sectionStarted = true;
        return 0;
    }
    static int32_t SDC_CALL TagBegin(uint32_t tag, uint32_t value, const uint32_t*, uint64_t u, uint64_t) {
        return Of(u).calls.TagBegin(tag, value), 0;
    }
    static int32_t SDC_CALL TagEnd(uint32_t tag, uint32_t, uint64_t u, uint64_t) { return Of(u).calls.TagEnd(tag), 0; }
    static int32_t SDC_CALL DefineText(const uint16_t*, uint32_t, uint32_t, uint32_t*, uint64_t u, uint64_t) {
        return Of(u).calls.DefineText(), 0;
    }
    static int32_t SDC_CALL ColumnAttr(uint32_t, uint32_t, uint32_t, uint64_t u, uint64_t) {
        return Of(u).calls.ColumnAttr(), 0;
    }
    static int32_t SDC_CALL BlankCells(uint32_t count, uint32_t, uint32_t, uint32_t, uint64_t u, uint64_t) {
        return Of(u).calls.BlankCells(count), 0;
    }
    static int32_t SDC_CALL TextCell(uint32_t, uint32_t, uint32_t, uint64_t u, uint64_t) {
        return Of(u).calls.TextCell(), 0;
    }
    static int32_t SDC_CALL CellAttr(uint32_t kind, uint32_t, uint32_t value, uint64_t u, uint64_t) {
        return Of(u).calls.CellAttr(kind, value), 0;
    }
    static int32_t SDC_CALL NumberCell(uint16_t, uint32_t, const void* block, uint64_t u, uint64_t) {
        return Of(u).calls.NumberCell(block), 0;
    }
    static int32_t SDC_CALL Property(uint32_t code, uint32_t value, uint32_t, uint32_t, uint64_t u, uint64_t) {
        return Of(u).calls.Property(code, value), 0;
    }
};

// The routine calls the filter makes for a built document.
std::vector<uint8_t> RoutineCallsOf(const sdctest::BuiltDocument& built) {
    std::map<std::string, std::vector<uint8_t>> streams;
    // Copies the bytes, because the storage takes over the map while the caller goes on using the
    // built document.
    for (const auto& [name, bytes] : built.streams.byName()) streams.emplace(name, bytes);
    sdchost::MemoryStorage storage(std::move(streams));
    CallRecorder recorder;
    (void)sdchost::RunConversation(sdchost::FilterEntries::FromTable(&VwGetRtns), storage.storage(), recorder);
    // The conversation's result is discarded above, so a document the filter gives up on still
    // yields a seed with the calls made until then.
    return recorder.calls.bytes();
}

void Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps bytes such as 0x0a as they are on platforms that translate line ends. An
    // existing file is replaced, so a second run refreshes the seeds under the same names.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s CONVERSATION_DIRECTORY [COMPOUND_DIRECTORY [ROUTINES_DIRECTORY]]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    // The names become file names, so they must differ: a repeated name would overwrite the
    // earlier document's seeds.
    const std::vector<std::pair<std::string, Document>> documents{
        {"every-cell-kind", EveryCellKind()},
        {"many-sheets", ManySheets()},
        {"information", WithInformation()},
        {"protected", Protected()},
        {"no-cells", NoCells()},
        {"damaged", Damaged()},
        {"unsorted", Unsorted()},
    };
    // Host plans: plain; every cell ends the chunk, with a return; answers
    // whose low 16 bits are 0; small buffer and failing calls.
    std::vector<sdcfuzz::CaseControls> plans(4);
    // Plan 0 stays as constructed and is the plain one. The index also ends the file name, so
    // reordering the plans changes what a name such as many-sheets-2 stands for.
    plans[1].bytes = {0x00, 0x00, 0x00, 0x10, 2, 1};
    plans[1].stopAnswers = {1};
    plans[2].bytes = {0x40, 0x00, 0x00, 0x00, 1, 3};
    plans[2].stopAnswers = {0x80, 0, 1, 0x81};
    plans[3].bytes = {0x20, 0x35, 0x05, 0x02, 3, 0};
    plans[3].stopAnswers = {0, 1};
    // Seven documents under four plans give 28 files, 35 with the compound directory and 42 with
    // the routines directory as well.
    int written = 0;
    for (const auto& [name, document] : documents) {
        // Built once per document, so its seeds for the different targets come from the same
        // streams.
        const sdctest::BuiltDocument built = sdctest::Build(document);
        const sdcfuzz::Streams streams = StreamsOf(built);
        for (size_t plan = 0; plan < plans.size(); ++plan) {
            Write(directory / (name + "-" + std::to_string(plan)), sdcfuzz::EncodeCase(plans[plan], streams));
            ++written;
        }
        // A host plan has no place in a compound file or a list of routine calls, so these
        // directories get one file per document under its bare name.
        if (argc >= 3) {
            const std::filesystem::path images = argv[2];
            std::filesystem::create_directories(images);
            std::vector<sdchost::NamedStream> named;
            for (const auto& [streamName, bytes] : built.streams.byName()) named.push_back({streamName, bytes});
            Write(images / name, sdchost::BuildCompoundImage(named));
            ++written;
        }
        if (argc >= 4) {
            const std::filesystem::path routines = argv[3];
            std::filesystem::create_directories(routines);
            Write(routines / name, RoutineCallsOf(built));
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, directory.c_str());
    return 0;
}
