// A run of `index`: the documents and directories walked, each document
// read with the archive engine's limits on reader threads and written into
// the index by one writer, whole or not at all; interrupted runs commit what
// was finished. The command line only says what to do.
#pragma once

#include "archive/read_document.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sdchost {

struct IndexRunSettings {
    std::string index;  // the index file
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    bool keepMissing = false;
    bool reindex = false;
    bool substring = false;
    bool quiet = false;
    bool verbose = false;
    std::optional<std::string> manifest;
    // The periodic progress line: by default when standard error is no
    // terminal; true or false says.
    std::optional<bool> progress;
    size_t jobs = 1;
    std::string encoding = "WINDOWS-1252";
    uint64_t maxCells = sdctool::kDefaultMaxCells;
    uint64_t timeoutSeconds = sdctool::kDefaultTimeoutSeconds;
    std::string toolVersion;  // stamped on what is indexed
};

// Builds or updates the index from `inputs` (documents, and directories
// walked for documents); failures, the summary and the progress line go to
// `errors`. Returns the run's exit status.
[[nodiscard]] int UpdateIndex(const IndexRunSettings& settings, const std::vector<std::string>& inputs,
                              std::ostream& errors);

}  // namespace sdchost
