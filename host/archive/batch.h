// `sdcfilter convert`: many documents, several at a time, each by a filter
// instance of its own on its own thread; one bad document does not stop the
// others.
#pragma once

#include "archive/archive_settings.h"
#include "archive/input_tree.h"
#include "archive/manifest.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace sdctool {

// The paths of a --files-from list: one a line, empty lines skipped, a
// carriage return before the line feed dropped; with `separator` '\0' the
// paths end in NUL bytes instead (as find -print0 writes them), taken as they
// are. A line holding a NUL byte stays one entry with the NUL in it, which
// fails as a document of that name: a NUL never joins or splits names.
[[nodiscard]] std::vector<std::string> ReadPathList(std::istream& in, char separator = '\n');

// The more severe of two exit statuses, in this order: 1 (the run's own
// settings), 9, 2, 3, 4, 5, 6, 8, 7, 0.
[[nodiscard]] int MoreSevere(int a, int b);

// Runs the conversion; returns the exit status (the most severe among its
// documents, MoreSevere's order, or 0). Messages and the summary go to `errors`, JSON
// Lines (when no directory is given) to `out`.
[[nodiscard]] int RunBatch(const ArchiveSettings& options, const std::vector<std::string>& files, std::ostream& out,
                           std::ostream& errors, bool showProgress);

// A run spread over processes or machines (the Python package's tasks on a
// cluster) in two steps: the documents of the command line with the names
// their files take, handed out as the batch does (the output folder's record
// first, then in the list's order); then each
// document converted on its own by the batch's own conversion, its manifest
// entry the result. Empty with a message when the folder cannot be made or a
// directory cannot be walked.
struct PlannedDocument {
    InputDocument input;
    std::string target;  // its file's name, or the start of its sheets' files' names
};
[[nodiscard]] std::vector<PlannedDocument> PlanDocuments(const ArchiveSettings& options, std::string& error);
[[nodiscard]] ManifestEntry ConvertPlannedDocument(const ArchiveSettings& options, const PlannedDocument& document);

}  // namespace sdctool
