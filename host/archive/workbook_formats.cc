#include "archive/workbook_formats.h"

#include "charset/text_decoder.h"
#include "archive/archive_settings.h"
#include "archive/interruption.h"
#include "archive/message_text.h"

#if SDC_HAVE_WORKBOOKS
#include "render/ods_workbook.h"
#include "render/xlsx_exact_numbers.h"
#include "render/xlsx_workbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#endif

#include <optional>

namespace sdctool {
namespace {

#if SDC_HAVE_WORKBOOKS

// For the tests of what happens while a workbook is being written (its
// folder swapped for another, its time running out): with this variable set
// to "start:FIFO" or "finish:FIFO", a writer waits for a byte from that FIFO
// once its file is made, or before it completes the workbook.
constexpr const char* kPauseVariable = "SDCFILTER_TEST_WORKBOOK_PAUSE";

void PauseForTests(std::string_view when) {
    const char* pause = std::getenv(kPauseVariable);
    if (pause == nullptr) return;
    const std::string_view setting(pause);
    if (setting.size() <= when.size() + 1 || setting.substr(0, when.size()) != when || setting[when.size()] != ':') return;
    const std::string fifo(setting.substr(when.size() + 1));
    const int descriptor = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    char byte = 0;
    while (::read(descriptor, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(descriptor);
}

// A workbook is written by its library into a file of its own, and only when
// the whole document was read: a document that fails leaves none. The
// document's time (--timeout) counts the writing too.
template <typename Workbook>
class WorkbookWriter final : public DocumentWriter {
public:
    WorkbookWriter(OutputTarget& target, const WriterSettings& settings)
        : target_(target), documentPath_(settings.documentPath) {
        timeoutSeconds_ = settings.options.timeoutSeconds.value_or(settings.defaultTimeoutSeconds);
    }

    DocumentResult Start() override {
        sdchost::WorkbookStop stop;
        if (timeoutSeconds_ != 0) stop.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
        stop.stop = &Interruption::flag();
        SeekableFile file;
        std::string error;
        if (!target_.Seekable(file, error)) return {kExitOutput, error};
        PauseForTests("start");
        workbook_.emplace(file.path, stop);
        return {};
    }
    void OnHeader(const sdchost::DocumentHeader& header) override { workbook_->OnHeader(header); }
    void OnSheet(sdchost::Sheet& sheet) override { workbook_->OnSheet(sheet); }
    [[nodiscard]] bool WantsMoreSheets() const override { return workbook_->WantsMoreSheets(); }

    DocumentResult Finish(const DocumentResult& reading) override {
        if (reading.status != kExitSuccess || !workbook_) return reading;
        PauseForTests("finish");
        std::string error;
        if (workbook_->Finish(error)) return reading;
        if (workbook_->stopped() && !Interruption::happened()) {
            return {kExitLimit, LimitMessage(documentPath_, std::to_string(timeoutSeconds_) + " seconds (--timeout)")};
        }
        return {kExitOutput, QuotedName(documentPath_) + ": the workbook cannot be written: " + error};
    }

private:
    OutputTarget& target_;
    std::string documentPath_;
    uint64_t timeoutSeconds_ = 0;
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

std::unique_ptr<DocumentWriter> MakeXlsx(OutputTarget&, const WriterSettings&) {
    return std::make_unique<UnavailableWriter>("xlsx");
}
std::unique_ptr<DocumentWriter> MakeOds(OutputTarget&, const WriterSettings&) {
    return std::make_unique<UnavailableWriter>("ods");
}

#endif

}  // namespace sdctool
