// The names a run's documents take in the output folder: each document's
// file (or the start of its sheets' files' names), handed out in the list's
// order after the names the folder's record gives, and the sheets' names as
// the sheets are met. What the record vouches for, and what another
// document took since, is asked here too.
#pragma once

#include "archive/archive_settings.h"
#include "archive/file_identity.h"
#include "archive/input_tree.h"
#include "archive/output_files.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sdctool {

// The casefolded bases of the documents writing sheet files into each folder
// of a run.
using FolderBases = std::map<std::string, std::set<std::string>>;

// The file names of one document's sheets, "<base>-<sheet>.csv", each
// reserved once, when the sheet is first met. Which document a name goes to
// never depends on which document's sheet came first: "a-b-c.csv" could be
// "a.sdc"'s sheet "b-c" or "a-b.sdc"'s sheet "c", and it belongs to the
// document with the longest base that the name starts with (and a dash);
// the other takes "a-b_c.csv". Names recorded for another document in the
// folder are never taken.
class SheetFileNames {
public:
    SheetFileNames(OutputDirectory& directory, std::filesystem::path folder, std::string base, std::string extension,
                   std::string recordedPath, const std::set<std::string>* bases)
        : directory_(directory),
          folder_(std::move(folder)),
          base_(std::move(base)),
          extension_(std::move(extension)),
          recordedPath_(std::move(recordedPath)),
          bases_(bases) {}

    const std::string& For(const sdchost::SheetSummary& sheet);
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

private:
    std::string NameFor(std::string part, const std::string& fallback);
    [[nodiscard]] bool OwnedByAnother(const std::string& stem) const;

    OutputDirectory& directory_;
    std::filesystem::path folder_;
    std::string base_;
    std::string extension_;
    std::string recordedPath_;
    const std::set<std::string>* bases_;
    std::vector<std::string> names_;
};

// The names of the sheets' files, one for each sheet the listener hears of.
class PlannedSheetNames final : public sdchost::DocumentListener {
public:
    explicit PlannedSheetNames(SheetFileNames& names) : names_(names) {}
    bool OnSheetStart(const sdchost::SheetSummary& summary) override {
        planned_.push_back(names_.For(summary));
        return false;
    }
    [[nodiscard]] const std::vector<std::string>& names() const { return planned_; }

private:
    SheetFileNames& names_;
    std::vector<std::string> planned_;
};

class RunNames {
public:
    RunNames(const ArchiveSettings& options, const std::vector<InputDocument>& inputs, OutputDirectory& directory);

    // The folder made, and the documents' names handed out: first a
    // document keeps the name the folder's record gives it, then the others
    // get theirs in the order of the list, never one recorded for another
    // document, so that a second "report.sdc" is "report-2" however the
    // threads (or the machines of a cluster) run, and a list that changed
    // between runs never gives one document's name to another.
    bool NameOutputs(std::string& error);
    // The one document of a run, under the name a run gave it.
    void NameAlone(std::string target) { targets_ = {std::move(target)}; }

    [[nodiscard]] const std::vector<std::string>& targets() const { return targets_; }
    [[nodiscard]] const std::string& target(size_t index) const { return targets_[index]; }
    [[nodiscard]] const std::string& recordedPath(size_t index) const { return recordedPaths_[index]; }
    [[nodiscard]] const InputIdentities& inputIdentities() const { return inputIdentities_; }

    // The names of the document's sheets' files.
    [[nodiscard]] SheetFileNames SheetNames(size_t index) const;

    // --skip-existing replaces the document's own files only: a name that
    // another run (or another task of a cluster) filled for another document
    // since the record was read is not replaced. Empty when none is.
    std::string TakenByAnother(size_t index, const OutputFolder& folder, const std::vector<std::string>& names);

    // The files of the document, when the folder's record vouches for them:
    // its latest line names this document as it is now (size, time, SHA-256)
    // under this name, and every file it names is there, as large as it was
    // written, and recorded for no other document since.
    [[nodiscard]] std::optional<std::vector<std::string>> TrustedFiles(size_t index, const InputFacts& facts,
                                                                       const OutputFolder& folder) const;

private:
    const ArchiveSettings& options_;
    const std::vector<InputDocument>& inputs_;
    OutputDirectory& directory_;
    std::vector<std::string> targets_;  // per document: its file name, or the csv files' base
    std::vector<std::string> recordedPaths_;
    InputIdentities inputIdentities_;
    FolderBases folderBases_;
};

}  // namespace sdctool
