// What a client asks of the engine for one document or a whole run: the
// documents, the sheets, the format and its options, the output folder, the
// limits and the run's habits. The command fills it from its command line,
// other clients from their own requests; the engine reads nothing else.
#pragma once

#include "compound/compound_storage.h"
#include "render/csv_renderer.h"
#include "render/value_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sdctool {

struct OutputFormat;

// One sheet asked for: a number counts sheets from 1, unless it is taken as
// a name even when it is all digits.
struct SheetPick {
    std::string text;
    bool byName = false;
};

struct ArchiveSettings {
    std::vector<std::string> files;  // "-": standard input
    // The sheets chosen, in the order given; none: every sheet (csv: the
    // first). csv takes one, kept in `sheet` as well.
    std::vector<SheetPick> sheets;
    std::optional<std::string> sheet;
    bool sheetByName = false;  // of `sheet`: a name even when it is all digits
    sdchost::CsvDialect csv;
    bool lines = false;  // json: one record a line
    // The formats' own options given (--delimiter, --lines), which the run's
    // format must take.
    std::vector<std::string> formatOptions;
    // A run over many documents
    const OutputFormat* to = nullptr;
    std::string outputDir;
    unsigned jobs = 0;  // 0: one per processor, at most kDefaultJobsLimit
    bool force = false;
    bool quiet = false;    // no progress and no summary, only the failures
    bool verbose = false;  // a line for every document, whatever became of it
    bool skipExisting = false;
    std::optional<std::string> manifest;
    bool recursive = false;
    std::vector<std::string> include;  // globs of file names a walk takes besides *.sdc
    std::vector<std::string> exclude;  // globs of names and paths left out of walks and lists
    bool dryRun = false;               // say what would be written where, write nothing
    std::optional<bool> progress;      // a progress line asked for or refused; unset: by standard error
    std::optional<uint64_t> timeoutSeconds;
    // limits per document (unset: the defaults of read_document.h)
    std::optional<uint64_t> maxCells;
    std::optional<uint64_t> maxOutputMegabytes;
    std::optional<uint64_t> maxMemoryMegabytes;  // of the whole run, shared by its jobs
    // how documents are read
    std::string encoding = "WINDOWS-1252";
    sdchost::DateStyle dates = sdchost::DateStyle::iso;
    std::optional<uint32_t> bufferKilobytes;
    sdchost::PositionMethods positions = sdchost::PositionMethods::bits64;
};

inline constexpr unsigned kDefaultJobsLimit = 8;
inline constexpr unsigned kMaxJobs = 256;

}  // namespace sdctool
