/*
 * Turns a document, as it is read, into one of the output formats, and holds the table that ties a
 * format's name to its writers, options and help. A caller picks a row, calls makeSingle with one
 * output or makeBatch with a document's targets, and drives the writer it gets: Start, the header,
 * the sheets, then Finish. In a batch, CSV opens a target for each sheet, while the other formats
 * run their single-output writer inside OneFileWriter. The batch writers keep a reference to the
 * DocumentTargets, which must outlive them.
 */
#include "archive/output_formats.h"

#include "archive/archive_settings.h"
#include "archive/message_text.h"
#include "render/csv_renderer.h"
#include "render/json_renderer.h"
#include "render/text_renderer.h"
#include "archive/workbook_formats.h"

#include <algorithm>
#include <array>

namespace sdctool {
namespace {

using sdchost::DocumentHeader;
using sdchost::Sheet;
using sdchost::SheetSummary;

// A writer that hands the document to one of the renderers' listeners.
template <typename Listener>
class ListenerWriter : public DocumentWriter {
public:
    template <typename... Arguments>
    explicit ListenerWriter(Arguments&&... arguments) : listener_(std::forward<Arguments>(arguments)...) {}
    void OnHeader(const DocumentHeader& header) override { listener_.OnHeader(header); }
    bool OnSheetStart(const SheetSummary& summary) override { return listener_.OnSheetStart(summary); }
    void OnSheet(Sheet& sheet) override { listener_.OnSheet(sheet); }
    [[nodiscard]] bool WantsMoreSheets() const override { return listener_.WantsMoreSheets(); }

protected:
    // Protected so that a writer whose listener has a closing step can call it from its own
    // Finish; without an override, Finish hands the reading's result back unchanged.
    Listener listener_;
};

// csv FILE: the chosen sheet.
class CsvSheetWriter final : public ListenerWriter<sdchost::CsvSheetListener> {
public:
    // The listener is built before path_ and sheet_, so Choice is static and works from the
    // options alone. sheet_ only serves the message in Finish.
    CsvSheetWriter(OutputTarget& target, const WriterSettings& settings)
        : ListenerWriter(target.stream(), Choice(settings.options), settings.options.dates, settings.options.csv),
          path_(settings.documentPath),
          sheet_(settings.options.sheet.value_or("1")) {}

    DocumentResult Finish(const DocumentResult& reading) override {
        const bool found = listener_.Finish();
        // A failed reading keeps its own result: the sheet may be missing only because the reading
        // stopped before it. The listener is finished first in either case.
        if (reading.status != kExitSuccess || found) return reading;
        return {kExitUsage, DocumentName(path_) + ": no sheet " + QuotedName(sheet_) + " (sheets: " +
                                SheetList(listener_.sheetNames()) + ")"};
    }

private:
    // With sheetByName the text is taken as a name without going through Parse, so a sheet called
    // "2" can be asked for by name. Without a sheet option the first sheet is chosen.
    static sdchost::SheetChoice Choice(const ArchiveSettings& options) {
        if (options.sheet && options.sheetByName) return {std::nullopt, *options.sheet};
        return options.sheet ? sdchost::SheetChoice::Parse(*options.sheet) : sdchost::SheetChoice::First();
    }
    std::string path_;
    std::string sheet_;
};

// convert --to csv: every sheet into a file of its own.
class CsvFilesWriter final : public DocumentWriter {
public:
    CsvFilesWriter(DocumentTargets& targets, const WriterSettings& settings)
        : targets_(targets), dialect_(settings.options.csv) {
        style_.dates = settings.options.dates;
    }
    // Dates are counted from the document's date base, so the header has to arrive before the
    // first sheet is written.
    void OnHeader(const DocumentHeader& header) override { style_.dateBase = header.dateBase; }
    void OnSheet(Sheet& sheet) override {
        // The first error ends the output: error_ keeps its message, later sheets are passed over,
        // and WantsMoreSheets turns false so that the reading can stop early.
        if (!error_.empty()) return;
        // A failed Open or Close shows through the message it leaves in error_, which is what
        // Finish looks at; the result of Close is therefore dropped.
        OutputTarget* target = targets_.Open(&sheet.summary, error_);
        if (target == nullptr) return;
        sdchost::WriteCsvSheet(target->stream(), sheet, style_, dialect_);
        (void)targets_.Close(*target, error_);
    }
    [[nodiscard]] bool WantsMoreSheets() const override { return error_.empty(); }
    DocumentResult Finish(const DocumentResult& reading) override {
        if (reading.status == kExitSuccess && !error_.empty()) return {kExitUnreadable, error_};
        return reading;
    }

private:
    DocumentTargets& targets_;
    sdchost::ValueStyle style_;
    sdchost::CsvDialect dialect_;
    std::string error_;
};

class JsonDocumentWriter final : public ListenerWriter<sdchost::JsonDocumentListener> {
public:
    JsonDocumentWriter(OutputTarget& target, const WriterSettings& settings)
        : ListenerWriter(target.stream(), settings.documentPath, settings.options.dates) {}
    // The listener is finished even after a failed reading, and the reading's result is passed on
    // as it came.
    DocumentResult Finish(const DocumentResult& reading) override {
        listener_.Finish();
        return reading;
    }
};

// Needs no Finish of its own: unlike JsonDocumentWriter, it has no closing call to make on its
// listener.
class JsonLinesWriter final : public ListenerWriter<sdchost::JsonLinesListener> {
public:
    JsonLinesWriter(OutputTarget& target, const WriterSettings& settings)
        : ListenerWriter(target.stream(), settings.documentPath, settings.options.dates) {}
};

std::unique_ptr<DocumentWriter> MakeCsvSheet(OutputTarget& target, const WriterSettings& settings) {
    return std::make_unique<CsvSheetWriter>(target, settings);
}

std::unique_ptr<DocumentWriter> MakeCsvFiles(DocumentTargets& targets, const WriterSettings& settings) {
    return std::make_unique<CsvFilesWriter>(targets, settings);
}

// Also used for batches through OneFilePerDocument, so --lines selects the same writer in both.
// OutputFormat::Extension has to be asked with the same flag for the file's extension to match its
// content.
std::unique_ptr<DocumentWriter> MakeJson(OutputTarget& target, const WriterSettings& settings) {
    if (settings.options.lines) return std::make_unique<JsonLinesWriter>(target, settings);
    return std::make_unique<JsonDocumentWriter>(target, settings);
}

std::unique_ptr<DocumentWriter> MakeText(OutputTarget& target, const WriterSettings& settings) {
    return std::make_unique<ListenerWriter<sdchost::TextListener>>(target.stream(), settings.options.dates);
}

// A format with a file per document in a batch: its single-document writer
// into the document's one file, which is closed only when the document was
// read and written whole.
class OneFileWriter final : public DocumentWriter {
public:
    // settings_ is a copy, but its options member is a reference, so the ArchiveSettings must live
    // as long as this writer.
    OneFileWriter(DocumentTargets& targets, const WriterSettings& settings, MakeSingleWriter make)
        : targets_(targets), settings_(settings), make_(make) {}

    // Makes the inner writer only once its file is open. The header and sheet calls use inner_
    // unchecked, so they may follow only a Start that succeeded.
    DocumentResult Start() override {
        std::string error;
        target_ = targets_.Open(nullptr, error);
        if (target_ == nullptr) return {kExitUnreadable, error};
        inner_ = make_(*target_, settings_);
        return inner_->Start();
    }
    void OnHeader(const DocumentHeader& header) override { inner_->OnHeader(header); }
    bool OnSheetStart(const SheetSummary& summary) override { return inner_->OnSheetStart(summary); }
    void OnSheet(Sheet& sheet) override { inner_->OnSheet(sheet); }
    [[nodiscard]] bool WantsMoreSheets() const override { return inner_->WantsMoreSheets(); }
    DocumentResult Finish(const DocumentResult& reading) override {
        // Start failed to open the file, so there is nothing to complete.
        if (!inner_) return reading;
        // The inner writer finishes before the target is closed, since it may still write its
        // ending. If it reports a failure, whether the reading's or its own, Close is not called.
        const DocumentResult result = inner_->Finish(reading);
        if (result.status != kExitSuccess) return result;
        std::string error;
        if (!targets_.Close(*target_, error)) return {kExitUnreadable, error};
        return result;
    }

private:
    DocumentTargets& targets_;
    WriterSettings settings_;
    MakeSingleWriter make_;
    OutputTarget* target_ = nullptr;
    std::unique_ptr<DocumentWriter> inner_;
};

// The single writer is a template argument because a MakeBatchWriter is a plain function pointer
// with no room for a third parameter; each instance is a function that fits the table.
template <MakeSingleWriter make>
std::unique_ptr<DocumentWriter> OneFilePerDocument(DocumentTargets& targets, const WriterSettings& settings) {
    return std::make_unique<OneFileWriter>(targets, settings, make);
}

constexpr std::array<std::string_view, 5> kCsvOptions = {"--delimiter", "--quote", "--eol", "--bom",
                                                         "--escape-formulas"};
constexpr std::array<std::string_view, 5> kCsvBatchOptions = {"--delimiter", "--quote", "--eol", "--bom",
                                                              "--escape-formulas"};
constexpr std::array<std::string_view, 1> kJsonOptions = {"--lines"};

// The order of the rows is the order in which FormatNames and OutputFormats give them. Fields a
// row leaves out take the defaults of OutputFormat: text, for one, has no options, is not binary,
// is available and has nothing to prepare. The option spans point at the arrays above, which must
// stay static.
constexpr std::array kOutputFormats = {
    OutputFormat{.name = "csv",
                 .extension = ".csv",
                 .filesPer = FilesPer::sheet,
                 .makeSingle = MakeCsvSheet,
                 .makeBatch = MakeCsvFiles,
                 .options = kCsvOptions,
                 .batchOptions = kCsvBatchOptions,
                 .synopsis = "FILE [--sheet N|NAME] [DIALECT]",
                 .help = "one sheet (the first by default) as CSV on standard output;\nN counts sheets from 1"},
    OutputFormat{.name = "json",
                 .extension = ".json",
                 .linesExtension = ".jsonl",
                 .filesPer = FilesPer::document,
                 .makeSingle = MakeJson,
                 .makeBatch = OneFilePerDocument<MakeJson>,
                 .options = kJsonOptions,
                 .batchOptions = kJsonOptions,
                 .synopsis = "FILE [--lines]",
                 .help = "the whole document as one JSON object; with --lines one\nJSON object per sheet per line"},
    OutputFormat{.name = "text",
                 .extension = ".txt",
                 .filesPer = FilesPer::document,
                 .makeSingle = MakeText,
                 .makeBatch = OneFilePerDocument<MakeText>,
                 .synopsis = "FILE",
                 .help = "the text of every sheet, tab-separated, under the sheet names"},
    OutputFormat{.name = "xlsx",
                 .extension = ".xlsx",
                 .filesPer = FilesPer::document,
                 .makeSingle = MakeXlsx,
                 .makeBatch = OneFilePerDocument<MakeXlsx>,
                 .synopsis = "FILE",
                 .help = "every sheet into an XLSX workbook on standard output (not a\nterminal): "
                         "numbers, dates, texts and document properties",
                 .binary = true,
                 .available = kWorkbooksAvailable,
                 .prepare = PrepareXlsx},
    OutputFormat{.name = "ods",
                 .extension = ".ods",
                 .filesPer = FilesPer::document,
                 .makeSingle = MakeOds,
                 .makeBatch = OneFilePerDocument<MakeOds>,
                 .synopsis = "FILE",
                 .help = "every sheet into an OpenDocument spreadsheet, as xlsx does",
                 .binary = true,
                 .available = kWorkbooksAvailable,
                 .prepare = PrepareOds},
};

}  // namespace

// Compares the whole option text, leading dashes included; a format with an empty list takes none.
bool OutputFormat::TakesOption(std::string_view option) const {
    return std::find(options.begin(), options.end(), option) != options.end();
}

bool OutputFormat::TakesBatchOption(std::string_view option) const {
    return std::find(batchOptions.begin(), batchOptions.end(), option) != batchOptions.end();
}

std::span<const OutputFormat> OutputFormats() { return kOutputFormats; }

// The name must match exactly, case included. The pointer leads into the static table, so it stays
// valid and is not to be freed. A format with `available` false is found too, so the caller has to
// check that.
const OutputFormat* FindOutputFormat(std::string_view name) {
    for (const OutputFormat& format : kOutputFormats) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

std::string FormatNames(const char* separator) {
    std::string names;
    for (size_t i = 0; i < kOutputFormats.size(); ++i) {
        // Without a separator the last name is joined by " or ": the five rows give "csv, json,
        // text, xlsx or ods". With "|" they give "csv|json|text|xlsx|ods".
        if (i > 0) names += separator ? separator : (i + 1 == kOutputFormats.size() ? " or " : ", ");
        names += kOutputFormats[i].name;
    }
    return names;
}

}  // namespace sdctool
