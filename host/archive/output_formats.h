// The output formats of `sdcfilter`, one row each: a format's name (its
// command and its `--to` value), extension, whether it makes a file per sheet
// or per document, its writers and its help line. The command table, `--to`,
// the usage text, single-document output and the batch all read this table,
// so a new format is a renderer and one row here.
#pragma once

#include "archive/read_document.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace sdctool {

struct ArchiveSettings;

// A file a writer fills by itself, as libraries that write a whole workbook
// (and seek in it while they do) want: a path to open and write, and the
// file's open descriptor where there is one (-1 otherwise). Both stay valid
// until the writer has finished; the writer must not rename or remove it.
struct SeekableFile {
    std::string path;
    int descriptor = -1;
};

// Where one output goes: standard output, the file of -o, or one file of a
// batch. A writer uses either the stream or the seekable file, not both.
class OutputTarget {
public:
    virtual ~OutputTarget() = default;
    // For formats written as they are rendered.
    [[nodiscard]] virtual std::ostream& stream() = 0;
    // For formats a library writes as a whole file. Where the output itself
    // cannot seek (a pipe), the file is a scratch file copied there at the end.
    [[nodiscard]] virtual bool Seekable(SeekableFile& file, std::string& error) = 0;
};

// The outputs of one document in a batch, named from the document and, for a
// format with a file per sheet, the sheet. The batch decides when the files
// appear under their names.
class DocumentTargets {
public:
    virtual ~DocumentTargets() = default;
    // The document's next output file (`sheet` null for a format with a file
    // per document); null with a message when it cannot be made.
    [[nodiscard]] virtual OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) = 0;
    // The writer has written all of `target`.
    [[nodiscard]] virtual bool Close(OutputTarget& target, std::string& error) = 0;
};

// A format's writer for one document: receives the document as it is read.
class DocumentWriter : public sdchost::DocumentListener {
public:
    // Before the reading: a failure here (an output that cannot be made)
    // ends the document without reading it.
    [[nodiscard]] virtual DocumentResult Start() { return {}; }
    // After the reading, whether or not it succeeded: completes the output
    // and gives the document's result, the reading's unless that succeeded
    // and the output failed (no sheet of the asked name, a file not written).
    [[nodiscard]] virtual DocumentResult Finish(const DocumentResult& reading) { return reading; }
};

// The document's path as the user gave it (JSON names it) and the options.
// A run's documents time out unless told otherwise, where one document
// written for a user who waits does not.
struct WriterSettings {
    const ArchiveSettings& options;
    std::string documentPath;
    uint64_t defaultTimeoutSeconds = 0;
};

enum class FilesPer {
    sheet,
    document
};

using MakeSingleWriter = std::unique_ptr<DocumentWriter> (*)(OutputTarget& target, const WriterSettings& settings);
using MakeBatchWriter = std::unique_ptr<DocumentWriter> (*)(DocumentTargets& targets, const WriterSettings& settings);

struct OutputFormat {
    std::string_view name;
    std::string_view extension;            // ".csv"
    std::string_view linesExtension = {};  // of the --lines form, or empty when there is none
    FilesPer filesPer;
    // The command `sdcfilter NAME FILE`: the document to one output.
    MakeSingleWriter makeSingle;
    // `convert --to NAME`: the document to its files in the output folder.
    MakeBatchWriter makeBatch;
    // The options this format's command takes beyond those of every command,
    // and those that `convert --to NAME` takes.
    std::span<const std::string_view> options = {};
    std::span<const std::string_view> batchOptions = {};
    // The help: the command's arguments after its name, then what it writes
    // (a line feed starts each further line).
    std::string_view synopsis;
    std::string_view help;
    // A whole file a library writes (a workbook): never to a terminal.
    bool binary = false;
    // False where this build lacks the library that writes the format.
    bool available = true;
    // What the format's library sets up once per process, called before any
    // thread writes (null: nothing).
    void (*prepare)() = nullptr;

    // A format with a --lines form writes records one a line, which may go
    // to standard output from a batch, each line whole.
    [[nodiscard]] bool HasLines() const { return !linesExtension.empty(); }
    [[nodiscard]] std::string_view Extension(bool lines) const {
        return lines && HasLines() ? linesExtension : extension;
    }
    [[nodiscard]] bool TakesOption(std::string_view option) const;
    [[nodiscard]] bool TakesBatchOption(std::string_view option) const;
};

[[nodiscard]] std::span<const OutputFormat> OutputFormats();
// The format of that name, or null.
[[nodiscard]] const OutputFormat* FindOutputFormat(std::string_view name);
// The formats' names for messages and the help: "csv, json or text", or with
// a separator given "csv|json|text".
[[nodiscard]] std::string FormatNames(const char* separator = nullptr);

}  // namespace sdctool
