// What became of one document of a run, as the workers hand it to the
// report: its outcome, its result in words, the files it left and the input
// as it was read.
#pragma once

#include "archive/file_identity.h"
#include "archive/read_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sdctool {

enum class Outcome {
    converted,
    skipped,
    damaged,
    failed,
    interrupted
};

// The outcome as the manifest names it: an interrupted document failed.
[[nodiscard]] inline const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::converted: return "converted";
    case Outcome::skipped: return "skipped";
    case Outcome::damaged: return "damaged";
    case Outcome::failed:
    case Outcome::interrupted: return "failed";
    }
    return "failed";
}

struct Finished {
    Outcome outcome = Outcome::converted;
    DocumentResult result;
    std::vector<std::string> outputs;
    uint64_t bytes = 0;
    bool exists = false;  // failed because its files were there already
};

// The input as read for its provenance, and when its work began and ended.
struct Provenance {
    bool known = false;
    InputFacts facts;
    int64_t started = 0;
    int64_t ended = 0;
};

// The outcome its result's status gives.
[[nodiscard]] inline Finished Classified(Finished finished) {
    const int status = finished.result.status;
    finished.outcome = status == kExitSuccess   ? Outcome::converted
                       : status == kExitDamaged ? Outcome::damaged
                                                : Outcome::failed;
    return finished;
}

}  // namespace sdctool
