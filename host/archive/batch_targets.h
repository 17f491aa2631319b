// Where a run's documents write: their files in the output folder, written
// aside until the document is done, or standard output shared by them all.
#pragma once

#include "archive/output_files.h"
#include "archive/output_formats.h"
#include "archive/pending_file.h"
#include "archive/scratch_file.h"

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace sdctool {

class SheetFileNames;

// One file of a document as a writer's target.
class PendingTarget final : public OutputTarget {
public:
    PendingTarget(PendingFile& file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    [[nodiscard]] std::ostream& stream() override { return file_.stream(); }
    [[nodiscard]] bool Seekable(SeekableFile& seekable, std::string& error) override;

private:
    PendingFile& file_;
    std::string shown_;  // the file's name to be, for a message
};

// A document's files in the output folder, written aside; they get their
// names together once the whole document is converted (DocumentFiles).
class FolderTargets final : public DocumentTargets {
public:
    FolderTargets(DocumentFiles& files, SheetFileNames* sheetNames, std::string documentFile)
        : files_(files), sheetNames_(sheetNames), documentFile_(std::move(documentFile)) {}

    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override;
    bool Close(OutputTarget&, std::string&) override { return true; }
    // Why a file could not be made, if one could not.
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    DocumentFiles& files_;
    SheetFileNames* sheetNames_;
    std::string documentFile_;
    std::vector<std::unique_ptr<PendingTarget>> targets_;
    std::string failure_;
};

// Standard output shared by the documents of a batch, as one document's
// target: its lines are held until the document is done (in memory up to
// kHeldInMemory, beyond that in a scratch file), then handed on whole under
// the output's lock and flushed, so that lines of different documents never
// mix, a document that fails leaves nothing, and one whose lines did not all
// reach the output is known.
class HeldOutput final : public OutputTarget, private std::streambuf {
public:
    static constexpr size_t kHeldInMemory = size_t{4} << 20;

    static constexpr size_t kGatheredBytes = size_t{1} << 16;

    HeldOutput() : gathered_(kGatheredBytes), stream_(this) {
        setp(gathered_.data(), gathered_.data() + gathered_.size());
    }
    [[nodiscard]] std::ostream& stream() override { return stream_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override {
        (void)file;
        error = "standard output takes records one a line only";
        return false;
    }

    // Everything held, to `out`, flushed; false with the reason when it did
    // not all get there (or could not be held).
    bool HandTo(std::ostream& out, std::string& error);

private:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return Drain() ? 0 : -1; }

    // What the put area gathered, to the held text.
    bool Drain();
    bool Put(const char* data, size_t size);

    std::vector<char> gathered_;
    std::string held_;
    std::unique_ptr<ScratchFile> spill_;
    std::string failure_;
    std::ostream stream_;
};

class HeldOutputTargets final : public DocumentTargets {
public:
    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override {
        (void)sheet;
        (void)error;
        return &output_;
    }
    bool Close(OutputTarget& target, std::string& error) override {
        (void)target;
        (void)error;
        return true;
    }
    HeldOutput& output() { return output_; }

private:
    HeldOutput output_;
};

}  // namespace sdctool
