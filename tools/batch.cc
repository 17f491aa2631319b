#include "batch.h"

#include "render/csv_renderer.h"
#include "render/json_renderer.h"
#include "output_files.h"
#include "read_document.h"
#include "render/text_renderer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

namespace sdctool {
namespace {

using sdchost::DocumentHeader;
using sdchost::DocumentListener;
using sdchost::Sheet;

const char* Extension(ConvertTarget target, bool lines) {
    switch (target) {
        case ConvertTarget::csv: return ".csv";
        case ConvertTarget::json: return lines ? ".jsonl" : ".json";
        case ConvertTarget::text: return ".txt";
    }
    return "";
}

// The name a document's output files start with: its file name without the extension.
std::string DocumentBase(const std::string& path) {
    const std::filesystem::path file(path);
    std::string stem = file.stem().string();
    if (stem.empty()) stem = file.filename().string();
    return SafeNamePart(stem, "document");
}

// What one document's outputs are, and what went wrong while writing them.
struct DocumentOutputs {
    int written = 0;
    std::string error;
};

// csv: every sheet into a file of its own, published as soon as it is complete.
class CsvFilesListener final : public DocumentListener {
public:
    CsvFilesListener(OutputDirectory& directory, std::string base, sdchost::DateStyle dates, DocumentOutputs& outputs)
        : directory_(directory), base_(std::move(base)), outputs_(outputs) {
        style_.dates = dates;
    }
    void OnHeader(const DocumentHeader& header) override { style_.dateBase = header.dateBase; }
    void OnSheet(Sheet& sheet) override {
        if (!outputs_.error.empty()) return;
        const std::string fallback = "sheet" + std::to_string(sheet.summary.index + 1);
        const std::string name = SafeNamePart(base_ + "-" + SafeNamePart(sheet.summary.name, fallback), fallback);
        OutputFile file(directory_, directory_.Reserve(name, ".csv"));
        if (!file.Open(outputs_.error)) return;
        sdchost::WriteCsvSheet(file.stream(), sheet, style_);
        if (file.Publish(outputs_.error)) ++outputs_.written;
    }
    [[nodiscard]] bool WantsMoreSheets() const override { return outputs_.error.empty(); }

private:
    OutputDirectory& directory_;
    std::string base_;
    sdchost::ValueStyle style_;
    DocumentOutputs& outputs_;
};

// json and text: the document into one file, published once it is complete.
class DocumentFileListener final : public DocumentListener {
public:
    DocumentFileListener(const Options& options, OutputFile& file, const std::string& path) : file_(file) {
        if (options.to == ConvertTarget::text) {
            inner_ = std::make_unique<sdchost::TextListener>(file.stream(), options.dates);
        } else if (options.lines) {
            inner_ = std::make_unique<sdchost::JsonLinesListener>(
                [this](std::string line) { file_.stream() << line; }, path, options.dates);
        } else {
            json_ = std::make_unique<sdchost::JsonDocumentListener>(file.stream(), path, options.dates);
        }
    }
    void OnHeader(const DocumentHeader& header) override { Inner().OnHeader(header); }
    bool OnSheetStart(const sdchost::SheetSummary& summary) override { return Inner().OnSheetStart(summary); }
    void OnSheet(Sheet& sheet) override { Inner().OnSheet(sheet); }
    void Finish() {
        if (json_) json_->Finish();
    }

private:
    DocumentListener& Inner() { return json_ ? static_cast<DocumentListener&>(*json_) : *inner_; }
    OutputFile& file_;
    std::unique_ptr<DocumentListener> inner_;
    std::unique_ptr<sdchost::JsonDocumentListener> json_;
};

class Batch {
public:
    Batch(const Options& options, const std::vector<std::string>& files, std::ostream& out, std::ostream& errors,
          bool showProgress)
        : options_(options),
          files_(files),
          out_(out),
          errors_(errors),
          showProgress_(showProgress),
          directory_(options.outputDir, options.force),
          statuses_(files.size(), kExitSuccess) {}

    int Run() {
        if (!options_.outputDir.empty()) {
            std::string error;
            if (!directory_.Prepare(error)) {
                errors_ << "sdcfilter: " << error << '\n';
                return kExitUnreadable;
            }
            // Document names are handed out in the order of the list, so that a
            // second "report.sdc" is "report-2" however the threads run.
            if (options_.to != ConvertTarget::csv) {
                for (const std::string& path : files_) {
                    targets_.push_back(directory_.Reserve(DocumentBase(path), Extension(options_.to, options_.lines)));
                }
            } else {
                for (const std::string& path : files_) {
                    bases_.push_back(directory_.Reserve(DocumentBase(path), "").filename().string());
                }
            }
        }
        unsigned jobs = options_.jobs != 0 ? options_.jobs
                                           : std::clamp(std::thread::hardware_concurrency(), 1u, kDefaultJobsLimit);
        jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(files_.size())));
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { Work(); });
        for (std::thread& worker : workers) worker.join();
        return Summarise();
    }

private:
    void Work() {
        std::string error;
        auto decoder = sdchost::TextDecoder::Create(options_.encoding, error);
        for (;;) {
            const size_t index = next_++;
            if (index >= files_.size()) return;
            DocumentResult result = decoder ? Convert(index, *decoder) : DocumentResult{kExitUsage, error};
            Finished(index, result);
        }
    }

    DocumentResult Convert(size_t index, sdchost::TextDecoder& decoder) {
        const std::string& path = files_[index];
        ReadSettings settings;
        settings.positions = options_.positions;
        DocumentOutputs outputs;
        DocumentResult result;
        if (options_.outputDir.empty()) {
            // JSON Lines on standard output: whole lines only, whichever thread writes.
            sdchost::JsonLinesListener listener(
                [this](std::string line) {
                    const std::lock_guard lock(outMutex_);
                    out_ << line;
                },
                path, options_.dates);
            result = ReadDocument(path, LinkedFilter(), listener, decoder, settings);
        } else if (options_.to == ConvertTarget::csv) {
            CsvFilesListener listener(directory_, bases_[index], options_.dates, outputs);
            result = ReadDocument(path, LinkedFilter(), listener, decoder, settings);
        } else {
            OutputFile file(directory_, targets_[index]);
            if (!file.Open(outputs.error)) return {kExitUnreadable, outputs.error};
            DocumentFileListener listener(options_, file, path);
            result = ReadDocument(path, LinkedFilter(), listener, decoder, settings);
            listener.Finish();
            if (result.status == kExitSuccess && file.Publish(outputs.error)) ++outputs.written;
        }
        filesWritten_ += outputs.written;
        if (result.status == kExitSuccess && !outputs.error.empty()) return {kExitUnreadable, outputs.error};
        return result;
    }

    void Finished(size_t index, const DocumentResult& result) {
        // The errors stream flushes standard output before every write when
        // it is tied to it (std::cerr is to std::cout): the output's lock is
        // held too, or the flush races the lines other threads append.
        const std::scoped_lock lock(outMutex_, errorsMutex_);
        statuses_[index] = result.status;
        ++done_;
        if (result.status != kExitSuccess) ++failed_;
        if (showProgress_) errors_ << "\r\033[K";
        if (result.status != kExitSuccess) errors_ << "sdcfilter: " << result.message << '\n';
        if (showProgress_) {
            errors_ << "[" << done_ << "/" << files_.size() << "] " << (failed_ > 0 ? std::to_string(failed_) + " failed, " : "")
                    << sdchost::ValidUtf8(files_[index]) << std::flush;
        }
    }

    int Summarise() {
        if (showProgress_) errors_ << "\r\033[K";
        const size_t good = files_.size() - failed_;
        errors_ << "sdcfilter: converted " << good << " of " << files_.size()
                << (files_.size() == 1 ? " document" : " documents");
        if (failed_ > 0) errors_ << ", " << failed_ << " failed";
        if (!options_.outputDir.empty()) {
            errors_ << "; " << filesWritten_ << (filesWritten_ == 1 ? " file" : " files") << " written to "
                    << sdchost::ValidUtf8(options_.outputDir);
        }
        errors_ << '\n';
        for (int status : statuses_) {
            if (status != kExitSuccess) return status;
        }
        return kExitSuccess;
    }

    const Options& options_;
    const std::vector<std::string>& files_;
    std::ostream& out_;
    std::ostream& errors_;
    bool showProgress_;
    OutputDirectory directory_;
    std::vector<std::filesystem::path> targets_;
    std::vector<std::string> bases_;
    std::vector<int> statuses_;
    std::atomic<size_t> next_{0};
    std::atomic<int> filesWritten_{0};
    std::mutex outMutex_;
    std::mutex errorsMutex_;
    size_t done_ = 0;
    size_t failed_ = 0;
};

}  // namespace

std::vector<std::string> ReadPathList(std::istream& in) {
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths.push_back(line);
    }
    return paths;
}

int RunBatch(const Options& options, const std::vector<std::string>& files, std::ostream& out, std::ostream& errors,
             bool showProgress) {
    if (files.empty()) {
        errors << "sdcfilter: no documents to convert\n";
        return kExitUsage;
    }
    Batch batch(options, files, out, errors, showProgress);
    return batch.Run();
}

}  // namespace sdctool
