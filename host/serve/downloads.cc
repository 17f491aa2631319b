/*
 * Converts one document to a download format, passing the bytes to the caller's `write` while the
 * conversion runs. WriteDownload stacks the pieces: the format's writer fills a target with an
 * output limit, over a stream whose buffer hands `write` up to 64 KiB at a time. The buffer, the
 * limited target and the reading share one stop flag, so a failed write can end the whole chain.
 */
#include "serve/downloads.h"

#include "archive/exit_status.h"
#include "archive/output_formats.h"
#include "archive/stream_target.h"
#include "charset/text_decoder.h"

#include <array>
#include <atomic>
#include <ostream>
#include <streambuf>

namespace sdcserve {
namespace {

constexpr std::array<DownloadFormat, 4> kDownloadFormats{{
    {"csv", "text/csv; charset=utf-8"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"json", "application/json"},
}};

// The answer's stream: written in pieces of 64 KiB; the first failed write
// (the client went away) stops the document's reading.
class SinkBuffer final : public std::streambuf {
public:
    SinkBuffer(const std::function<bool(const char*, size_t)>& write, std::atomic<bool>& stop)
        : write_(write), stop_(stop) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    bool Flush() {
        const auto size = static_cast<size_t>(pptr() - pbase());
        // Reset even when the write fails or failed before: the gathered bytes are then dropped
        // and the buffer has room again.
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        if (size == 0 || failed_) return !failed_;
        if (!write_(buffer_.data(), size)) {
            failed_ = true;
            stop_ = true;
        }
        return !failed_;
    }
    [[nodiscard]] bool failed() const { return failed_; }

private:
    int_type overflow(int_type c) override {
        // A full buffer goes out first; `c`, which found no room, becomes the first byte of the
        // next piece.
        if (!Flush()) return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Flush() ? 0 : -1; }

    const std::function<bool(const char*, size_t)>& write_;
    std::atomic<bool>& stop_;
    std::array<char, 1 << 16> buffer_{};
    bool failed_ = false;
};

}  // namespace

const DownloadFormat* FindDownloadFormat(std::string_view name) {
    for (const DownloadFormat& format : kDownloadFormats) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

// Kept by hand beside the table: a format added there has to be named here too.
std::string_view DownloadFormatNames() { return "csv, xlsx, ods, json"; }

sdctool::DocumentResult WriteDownload(const ServeSettings& settings, const DownloadFormat& format,
                                      const std::string& path, const std::string& readPath, uint32_t sheet,
                                      const std::function<bool(const char*, size_t)>& write) {
    const sdctool::OutputFormat* writerFormat = sdctool::FindOutputFormat(format.name);
    if (writerFormat == nullptr || !writerFormat->available) {
        return {sdctool::kExitUsage, std::string(format.name) + " is not available in this build"};
    }
    std::string error;
    auto decoder = sdchost::TextDecoder::Create(settings.writerOptions.encoding, error);
    if (!decoder) return {sdctool::kExitUsage, error};
    std::atomic<bool> stop{false};
    sdctool::ReadSettings read = settings.read;
    read.stop = &stop;
    SinkBuffer buffer(write, stop);
    std::ostream out(&buffer);
    sdctool::StreamTarget target(out);
    // A product too large for 64 bits becomes the largest limit instead of wrapping round to a
    // small one.
    const uint64_t limit = read.maxOutputMegabytes > UINT64_MAX / sdctool::kMegabyte
                               ? UINT64_MAX
                               : read.maxOutputMegabytes * sdctool::kMegabyte;
    sdctool::BudgetedTarget budgeted(target, limit, &stop);
    sdctool::ArchiveSettings options = settings.writerOptions;
    if (writerFormat->filesPer == sdctool::FilesPer::sheet) {
        // csv writes one sheet, chosen by its number.
        options.sheet = std::to_string(sheet == 0 ? 1 : sheet);
        // Set whatever the command's options held, so that "3" is taken as a number, not as a
        // sheet's name.
        options.sheetByName = false;
    }
    auto writer = writerFormat->makeSingle(budgeted, {options, path});
    sdctool::DocumentResult result = writer->Start();
    if (result.status != sdctool::kExitSuccess) return result;
    const sdctool::DocumentResult reading =
        sdctool::ReadDocument(readPath, sdctool::LinkedFilter(), *writer, *decoder, read);
    // Damage is not passed on as a failure: the writer finishes with what could be read, and the
    // damaged status is still returned below if the writing succeeds.
    const sdctool::DocumentResult written =
        writer->Finish(reading.status == sdctool::kExitDamaged ? sdctool::DocumentResult{} : reading);
    // Asked first, so that a passed limit is the reason reported even if the stream failed as
    // well.
    if (budgeted.Exceeded()) {
        return {sdctool::kExitLimit, sdctool::LimitMessage(path, sdctool::OutputLimit(read.maxOutputMegabytes))};
    }
    if (!target.Complete(error)) return {sdctool::kExitOutput, error};
    // The last bytes, too few to fill the buffer, go out here; failed() covers them only after
    // this.
    out.flush();
    if (buffer.failed()) return {sdctool::kExitOutput, "the client went away"};
    return written.status == sdctool::kExitSuccess ? reading : written;
}

// "/data/Q1 report.v2.xlsx" as csv with sheet 3 gives "Q1_report.v2-sheet3.csv": only the last
// extension goes. A leading dot starts no extension, and a path ending in '/' gives "document".
// Bytes are replaced singly, so a two-byte UTF-8 letter becomes "__".
std::string DownloadName(const std::string& path, const DownloadFormat& format, uint32_t sheet) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    for (char& c : base) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain) c = '_';
    }
    if (base.empty()) base = "document";
    if (sheet != 0) base += "-sheet" + std::to_string(sheet);
    return base + "." + std::string(format.name);
}

}  // namespace sdcserve
