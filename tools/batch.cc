#include "batch.h"

#include "message_text.h"
#include "output_files.h"
#include "output_formats.h"
#include "read_document.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>

namespace sdctool {
namespace {

// The name a document's output files start with: its file name without the extension.
std::string DocumentBase(const std::string& path) {
    const std::filesystem::path file(path);
    std::string stem = file.stem().string();
    if (stem.empty()) stem = file.filename().string();
    return SafeNamePart(stem, "document");
}

// One file of the output folder as a writer's target.
class FileTarget final : public OutputTarget {
public:
    FileTarget(const OutputDirectory& directory, std::filesystem::path target) : file_(directory, std::move(target)) {}
    [[nodiscard]] OutputFile& file() { return file_; }
    [[nodiscard]] std::ostream& stream() override { return file_.stream(); }
    [[nodiscard]] bool Seekable(SeekableFile& seekable, std::string& error) override {
        (void)error;
        seekable.path = file_.temporary().string();
        return true;
    }

private:
    OutputFile file_;
};

// A document's files in the output folder, each put in place once complete.
class FolderTargets final : public DocumentTargets {
public:
    FolderTargets(OutputDirectory& directory, std::string_view extension, std::string base,
                  std::filesystem::path documentFile)
        : directory_(directory), extension_(extension), base_(std::move(base)), documentFile_(std::move(documentFile)) {}

    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override {
        std::filesystem::path path = documentFile_;
        if (sheet != nullptr) {
            const std::string fallback = "sheet" + std::to_string(sheet->index + 1);
            const std::string name = SafeNamePart(base_ + "-" + SafeNamePart(sheet->name, fallback), fallback);
            path = directory_.Reserve(name, std::string(extension_));
        }
        auto target = std::make_unique<FileTarget>(directory_, std::move(path));
        if (!target->file().Open(error)) return nullptr;
        open_.push_back(std::move(target));
        return open_.back().get();
    }
    bool Close(OutputTarget& target, std::string& error) override {
        const auto found = std::find_if(open_.begin(), open_.end(), [&](const auto& file) { return file.get() == &target; });
        if (found == open_.end()) return false;
        const bool published = (*found)->file().Publish(error);
        if (published) ++written_;
        open_.erase(found);
        return published;
    }
    [[nodiscard]] int written() const { return written_; }

private:
    OutputDirectory& directory_;
    std::string_view extension_;
    std::string base_;
    std::filesystem::path documentFile_;
    std::vector<std::unique_ptr<FileTarget>> open_;
    int written_ = 0;
};

// Standard output shared by the documents of a batch, as one document's
// target: its text is collected and handed on in whole lines under the
// output's lock, so that lines of different documents never mix. A line
// longer than the buffer holds the lock until its end.
class SharedOutput final : public OutputTarget, private std::streambuf {
public:
    static constexpr size_t kBufferBytes = size_t{1} << 16;

    SharedOutput(std::ostream& out, std::mutex& mutex) : out_(out), mutex_(mutex), buffer_(kBufferBytes), stream_(this) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~SharedOutput() override {
        // A document that ended inside a line: what there is, then the lock goes.
        Hand(pptr() - pbase());
        if (lock_.owns_lock()) lock_.unlock();
    }
    [[nodiscard]] std::ostream& stream() override { return stream_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override {
        (void)file;
        error = "standard output takes records one a line only";
        return false;
    }

private:
    int_type overflow(int_type c) override {
        HandLines(true);
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override {
        HandLines(false);
        return 0;
    }

    // Hands on the complete lines collected; with `full`, a line filling the
    // whole buffer too, keeping the lock until that line ends.
    void HandLines(bool full) {
        const std::ptrdiff_t used = pptr() - pbase();
        const char* begin = pbase();
        std::ptrdiff_t lines = used;
        while (lines > 0 && begin[lines - 1] != '\n') --lines;
        if (lines == 0 && (full || lock_.owns_lock())) {
            if (!lock_.owns_lock()) lock_ = std::unique_lock(mutex_);
            Hand(used);
            return;
        }
        if (lines == 0) return;
        if (!lock_.owns_lock()) lock_ = std::unique_lock(mutex_);
        Hand(lines);
        lock_.unlock();
    }
    // The first `bytes` of the buffer to the output, the rest moved to its start.
    void Hand(std::ptrdiff_t bytes) {
        if (bytes <= 0) return;
        if (!lock_.owns_lock()) lock_ = std::unique_lock(mutex_);
        out_.write(pbase(), bytes);
        const std::ptrdiff_t rest = (pptr() - pbase()) - bytes;
        std::memmove(buffer_.data(), pbase() + bytes, static_cast<size_t>(rest));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        pbump(static_cast<int>(rest));
    }

    std::ostream& out_;
    std::mutex& mutex_;
    std::unique_lock<std::mutex> lock_;
    std::vector<char> buffer_;
    std::ostream stream_;
};

class SharedOutputTargets final : public DocumentTargets {
public:
    SharedOutputTargets(std::ostream& out, std::mutex& mutex) : output_(out, mutex) {}
    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override {
        (void)sheet;
        (void)error;
        return &output_;
    }
    bool Close(OutputTarget& target, std::string& error) override {
        (void)target;
        (void)error;
        output_.stream().flush();
        return true;
    }

private:
    SharedOutput output_;
};

class Batch {
public:
    Batch(const Options& options, const std::vector<std::string>& files, std::ostream& out, std::ostream& errors,
          bool showProgress)
        : options_(options),
          files_(files),
          out_(out),
          errors_(errors),
          showProgress_(showProgress && !options.quiet),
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
            if (options_.to->filesPer == FilesPer::document) {
                const std::string extension(options_.to->Extension(options_.lines));
                for (const std::string& path : files_) {
                    targets_.push_back(directory_.Reserve(DocumentBase(path), extension));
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
        const WriterSettings writing{options_, path};
        if (options_.outputDir.empty()) {
            SharedOutputTargets targets(out_, outMutex_);
            return ConvertInto(targets, writing, decoder, settings);
        }
        FolderTargets targets(directory_, options_.to->Extension(options_.lines),
                              bases_.empty() ? std::string() : bases_[index],
                              targets_.empty() ? std::filesystem::path() : targets_[index]);
        const DocumentResult result = ConvertInto(targets, writing, decoder, settings);
        filesWritten_ += targets.written();
        return result;
    }

    DocumentResult ConvertInto(DocumentTargets& targets, const WriterSettings& writing, sdchost::TextDecoder& decoder,
                               const ReadSettings& settings) {
        const auto writer = options_.to->makeBatch(targets, writing);
        if (DocumentResult started = writer->Start(); started.status != kExitSuccess) return started;
        return writer->Finish(ReadDocument(writing.documentPath, LinkedFilter(), *writer, decoder, settings));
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
        if (result.status != kExitSuccess) {
            errors_ << "sdcfilter: " << result.message << '\n';
        } else if (options_.verbose) {
            errors_ << "sdcfilter: " << QuotedName(files_[index]) << ": converted\n";
        }
        if (showProgress_) {
            errors_ << "[" << done_ << "/" << files_.size() << "] " << (failed_ > 0 ? std::to_string(failed_) + " failed, " : "")
                    << QuotedName(files_[index]) << std::flush;
        }
    }

    int Summarise() {
        if (showProgress_) errors_ << "\r\033[K";
        if (options_.quiet) return FirstFailure();
        const size_t good = files_.size() - failed_;
        errors_ << "sdcfilter: converted " << good << " of " << files_.size()
                << (files_.size() == 1 ? " document" : " documents");
        if (failed_ > 0) errors_ << ", " << failed_ << " failed";
        if (!options_.outputDir.empty()) {
            errors_ << "; " << filesWritten_ << (filesWritten_ == 1 ? " file" : " files") << " written to "
                    << QuotedName(options_.outputDir);
        }
        errors_ << '\n';
        return FirstFailure();
    }

    [[nodiscard]] int FirstFailure() const {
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
    std::mutex outMutex_;
    std::vector<std::filesystem::path> targets_;
    std::vector<std::string> bases_;
    std::vector<int> statuses_;
    std::atomic<size_t> next_{0};
    std::atomic<int> filesWritten_{0};
    std::mutex errorsMutex_;
    size_t done_ = 0;
    size_t failed_ = 0;
};

}  // namespace

std::vector<std::string> ReadPathList(std::istream& in, char separator) {
    std::vector<std::string> paths;
    std::string entry;
    while (std::getline(in, entry, separator)) {
        if (separator == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
        if (!entry.empty()) paths.push_back(entry);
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
