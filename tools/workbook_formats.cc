/*
 * Supplies the xlsx and ods document writers, in one of two forms chosen by SDC_HAVE_WORKBOOKS.
 * With the libraries, one template adapts either workbook class: Start obtains a file path from
 * the output target, the header and sheets are passed on, and Finish completes the workbook.
 * Without them, the same functions return a writer whose Start reports a usage error. Start must
 * succeed before the header or a sheet arrives, because those calls use the workbook unchecked.
 */
#include "workbook_formats.h"

#include "charset/text_decoder.h"

#if SDC_HAVE_WORKBOOKS
#include "render/ods_workbook.h"
#include "render/xlsx_exact_numbers.h"
#include "render/xlsx_workbook.h"
#endif

#include <optional>

namespace sdctool {
namespace {

#if SDC_HAVE_WORKBOOKS

// A workbook is written by its library into a file of its own, and only when
// the whole document was read: a document that fails leaves none.
template <typename Workbook>
class WorkbookWriter final : public DocumentWriter {
public:
    // The target is held by reference and must outlive the writer; the document path is copied for
    // use in error messages.
    WorkbookWriter(OutputTarget& target, const WriterSettings& settings)
        : target_(target), documentPath_(settings.documentPath) {}

    DocumentResult Start() override {
        SeekableFile file;
        std::string error;
        if (!target_.Seekable(file, error)) return {kExitUnreadable, error};
        // The workbook is built here because its path is known only now; if Seekable fails, the
        // optional stays empty.
        workbook_.emplace(file.path);
        return {};
    }
    void OnHeader(const sdchost::DocumentHeader& header) override { workbook_->OnHeader(header); }
    void OnSheet(sdchost::Sheet& sheet) override { workbook_->OnSheet(sheet); }
    [[nodiscard]] bool WantsMoreSheets() const override { return workbook_->WantsMoreSheets(); }

    DocumentResult Finish(const DocumentResult& reading) override {
        // A failed reading keeps its own status and message, and the library's Finish is not
        // called.
        if (reading.status != kExitSuccess || !workbook_) return reading;
        std::string error;
        // A failure to complete the workbook turns a successful reading into kExitUnreadable, with
        // the document's path before the library's error.
        if (!workbook_->Finish(error)) return {kExitUnreadable, sdchost::ValidUtf8(documentPath_) + ": " + error};
        return reading;
    }

private:
    OutputTarget& target_;
    std::string documentPath_;
    std::optional<Workbook> workbook_;
};

#endif

}  // namespace

#if SDC_HAVE_WORKBOOKS

void PrepareXlsx() { sdchost::UseExactXlsxNumbers(); }
void PrepareOds() { sdchost::PrepareOdsWriters(); }

std::unique_ptr<DocumentWriter> MakeXlsx(OutputTarget& target, const WriterSettings& settings) {
    return std::make_unique<WorkbookWriter<sdchost::XlsxWorkbookWriter>>(target, settings);
}

std::unique_ptr<DocumentWriter> MakeOds(OutputTarget& target, const WriterSettings& settings) {
    return std::make_unique<WorkbookWriter<sdchost::OdsWorkbookWriter>>(target, settings);
}

#else

// Empty, so callers can prepare either format without checking the build.
void PrepareXlsx() {}
void PrepareOds() {}

namespace {

// The command line refuses these formats here already; a writer made anyway
// says the same.
class UnavailableWriter final : public DocumentWriter {
public:
    explicit UnavailableWriter(std::string name) : name_(std::move(name)) {}
    DocumentResult Start() override { return {kExitUsage, name_ + " is not available in this build"}; }

private:
    std::string name_;
};

}  // namespace

// The target is ignored, so no output is opened before Start refuses.
std::unique_ptr<DocumentWriter> MakeXlsx(OutputTarget&, const WriterSettings&) {
    return std::make_unique<UnavailableWriter>("xlsx");
}
std::unique_ptr<DocumentWriter> MakeOds(OutputTarget&, const WriterSettings&) {
    return std::make_unique<UnavailableWriter>("ods");
}

#endif

}  // namespace sdctool
