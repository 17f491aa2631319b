// One document of a run converted: opened as the walk found it, read through
// the --to format's writer into its files in the output folder (written
// aside, then committed together) or into lines held for standard output;
// skipped where the folder's record vouches for its files; only named with
// --dry-run.
#pragma once

#include "archive/archive_settings.h"
#include "archive/batch_names.h"
#include "archive/batch_outcome.h"
#include "archive/batch_report.h"
#include "archive/input_tree.h"
#include "archive/output_files.h"
#include "archive/output_formats.h"
#include "archive/read_document.h"

#include <atomic>
#include <string>
#include <vector>

namespace sdctool {

class OpenedInput;

class DocumentConverter {
public:
    DocumentConverter(const ArchiveSettings& options, const std::vector<InputDocument>& inputs,
                      OutputDirectory& directory, RunNames& names, RunReport& report);

    // The documents converted at once, which share the memory for texts.
    void SetJobs(unsigned jobs) { jobs_ = jobs; }

    // The document converted, however it ends; its provenance and times noted.
    Finished ConvertTimed(size_t index, sdchost::TextDecoder* decoder, const std::string& decoderError,
                          Provenance& provenance);

private:
    [[nodiscard]] ReadSettings Settings(std::atomic<bool>* stop) const;
    Finished Convert(size_t index, sdchost::TextDecoder& decoder, Provenance& provenance);
    void Record(size_t index, const InputFacts& facts, const DocumentFiles& files);
    DocumentResult ConvertInto(DocumentTargets& targets, const WriterSettings& writing, const OpenedInput& opened,
                               sdchost::TextDecoder& decoder, const ReadSettings& settings);
    Finished DryRun(size_t index, const OpenedInput& opened, sdchost::TextDecoder& decoder,
                    const ReadSettings& settings);
    static std::string ShownPath(const OutputFolder& folder, const std::string& name);
    Finished Skipped(const OutputFolder& folder, const std::vector<std::string>& names);

    const ArchiveSettings& options_;
    const std::vector<InputDocument>& inputs_;
    OutputDirectory& directory_;
    RunNames& names_;
    RunReport& report_;
    unsigned jobs_ = 1;
};

}  // namespace sdctool
