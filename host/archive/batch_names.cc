/*
 * Gives a run's documents their output file names and checks those names against the folder's
 * record. The constructor works out one recorded path per input; NameOutputs, or NameAlone for a
 * single document, must then set the targets before the per-document calls look them up by the
 * same index. SheetNames passes a document's target on as the base from which its sheets' names
 * are built. Both kinds of name are reserved through the one shared output directory, which also
 * tells whether a name is recorded for another document.
 */
#include "archive/batch_names.h"

#include "archive/output_formats.h"

#include <algorithm>
#include <system_error>

namespace sdctool {
namespace {

// The name a document's output files start with: its file name without the extension.
std::string DocumentBase(const std::string& path) {
    const std::filesystem::path file(path);
    std::string stem = file.stem().string();
    if (stem.empty()) stem = file.filename().string();
    return SafeNamePart(stem, "document");
}

// The path a document is recorded under: absolute, so that a rerun from
// another folder still knows it.
std::string RecordedPath(const std::string& path) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    // Normalizing by text alone makes "x/../a.sdc" and "a.sdc" one record key; if no absolute path
    // can be had, the path as given is the key.
    return code ? path : absolute.lexically_normal().string();
}

}  // namespace

const std::string& SheetFileNames::For(const sdchost::SheetSummary& sheet) {
    // Fills the list up to the sheet's index, so names_[i] stays sheet i's name. If index 2 is met
    // first, "sheet1" and "sheet2" are reserved for the two before it, which keep those names even
    // if met later. The returned reference holds only until a later call adds a name.
    while (names_.size() <= sheet.index) {
        const uint32_t number = static_cast<uint32_t>(names_.size()) + 1;
        const std::string fallback = "sheet" + std::to_string(number);
        const std::string name = number == sheet.index + 1 ? sheet.name : std::string();
        names_.push_back(NameFor(SafeNamePart(name, fallback), fallback));
    }
    return names_[sheet.index];
}

std::string SheetFileNames::NameFor(std::string part, const std::string& fallback) {
    std::string stem = SafeNamePart(base_ + "-" + part, fallback);
    char separator = '-';
    if (OwnedByAnother(stem)) {
        // Without a dash after ours no other base can start the name.
        std::replace(part.begin(), part.end(), '-', '_');
        stem = SafeNamePart(base_ + "-" + part, fallback);
        // A number added with a dash, as in "a-b_c-2", could again fall to a document whose base
        // is "a-b_c".
        separator = '_';
    } else if (bases_ != nullptr && bases_->count(CaseFolded(stem)) > 0) {
        separator = '_';  // "<stem>-2" would belong to the document whose base is the stem
    }
    return directory_.Reserve(folder_, stem, extension_, separator, [this](const std::string& candidate) {
        return !directory_.RecordedForAnother(folder_, candidate, recordedPath_, false);
    });
}

bool SheetFileNames::OwnedByAnother(const std::string& stem) const {
    if (bases_ == nullptr) return false;
    const std::string folded = CaseFolded(stem);
    // Searching from the last dash back finds the longest base first, and that one decides. For
    // base "a" beside "a-b", the stem "a-b-c" meets "a-b" first and is another's; "a-x" meets only
    // "a" and is its own.
    for (size_t dash = folded.size(); dash-- > 0;) {
        if (folded[dash] != '-') continue;
        const std::string prefix = folded.substr(0, dash);
        if (bases_->count(prefix) > 0) return prefix != CaseFolded(base_);
    }
    return false;
}

RunNames::RunNames(const ArchiveSettings& options, const std::vector<InputDocument>& inputs, OutputDirectory& directory)
    : options_(options), inputs_(inputs), directory_(directory) {
    for (const InputDocument& input : inputs_) {
        inputIdentities_.Add(IdentityOfPath(input.path));
        recordedPaths_.push_back(RecordedPath(input.path));
    }
}

bool RunNames::NameOutputs(std::string& error) {
    if (options_.outputDir.empty()) return true;
    // A dry run makes nothing, but names the documents by the record as a run would.
    if (options_.dryRun) directory_.ReadRecordIfThere();
    if (!options_.dryRun && !directory_.Prepare(error)) return false;
    const bool perSheet = options_.to->filesPer == FilesPer::sheet;
    // For sheet files the target is only a base; SheetNames supplies the extension later.
    const std::string extension = perSheet ? "" : std::string(options_.to->Extension(options_.lines));
    targets_.assign(inputs_.size(), std::string());
    // Recorded names are reserved in a pass of their own, before new ones are handed out; an empty
    // target marks a document left for the second pass.
    for (size_t i = 0; i < inputs_.size(); ++i) {
        const std::optional<RecordedDocument> recorded = directory_.Recorded(recordedPaths_[i]);
        if (!recorded || recorded->folder != inputs_[i].folder.generic_string()) continue;
        const std::string& target = recorded->target;
        const std::string base = DocumentBase(inputs_[i].path);
        // A recorded name is kept only if it still fits this run: with base "report" and extension
        // ".csv", "report-2.csv" does and "report-2.json" does not. The length test keeps base and
        // extension from overlapping.
        const bool sameForm = target.size() >= base.size() + extension.size() &&
                              target.compare(0, base.size(), base) == 0 &&
                              target.compare(target.size() - extension.size(), extension.size(), extension) == 0;
        if (sameForm && !directory_.RecordedForAnother(inputs_[i].folder, target, recordedPaths_[i], true) &&
            directory_.ReserveExact(inputs_[i].folder, target)) {
            targets_[i] = target;
        }
    }
    for (size_t i = 0; i < inputs_.size(); ++i) {
        if (!targets_[i].empty()) continue;
        targets_[i] = directory_.Reserve(
            inputs_[i].folder, DocumentBase(inputs_[i].path), extension, '-', [&](const std::string& name) {
                return !directory_.RecordedForAnother(inputs_[i].folder, name, recordedPaths_[i], true);
            });
    }
    // Gathered once all targets are final, because a base may have gained a number.
    if (perSheet) {
        for (size_t i = 0; i < inputs_.size(); ++i) {
            folderBases_[CaseFolded(inputs_[i].folder.generic_string())].insert(CaseFolded(targets_[i]));
        }
    }
    return true;
}

SheetFileNames RunNames::SheetNames(size_t index) const {
    const InputDocument& input = inputs_[index];
    const auto bases = folderBases_.find(CaseFolded(input.folder.generic_string()));
    // The set is lent, not copied, so this object must outlive the result. After NameAlone there
    // is no set, and only reservations and the record keep names apart.
    return SheetFileNames(directory_, input.folder, targets_[index],
                          std::string(options_.to->Extension(options_.lines)), recordedPaths_[index],
                          bases == folderBases_.end() ? nullptr : &bases->second);
}

std::string RunNames::TakenByAnother(size_t index, const OutputFolder& folder, const std::vector<std::string>& names) {
    const auto there =
        std::find_if(names.begin(), names.end(), [&](const std::string& name) { return folder.Holds(name); });
    if (there == names.end()) return {};
    // Entries added by other runs must be read in before the check below can see them; when none
    // of the files exists, this reading is spared.
    directory_.ReadNewRecords();
    for (const std::string& name : names) {
        if (directory_.RecordedForAnother(inputs_[index].folder, name, recordedPaths_[index], false)) return name;
    }
    return {};
}

std::optional<std::vector<std::string>> RunNames::TrustedFiles(size_t index, const InputFacts& facts,
                                                               const OutputFolder& folder) const {
    const std::optional<RecordedDocument> recorded = directory_.Recorded(recordedPaths_[index]);
    if (!recorded || recorded->files.empty() || recorded->folder != inputs_[index].folder.generic_string() ||
        recorded->target != targets_[index] || recorded->size != facts.size ||
        recorded->modifiedNanoseconds != facts.modifiedNanoseconds || recorded->sha256 != facts.sha256) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // One file that fails drops the whole document: recorded with 10 bytes but found with 9, it is
    // converted again.
    for (const auto& [name, bytes] : recorded->files) {
        uint64_t size = 0;
        if (directory_.RecordedForAnother(inputs_[index].folder, name, recordedPaths_[index], false) ||
            !folder.FileSize(name, size) || size != bytes) {
            return std::nullopt;
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace sdctool
