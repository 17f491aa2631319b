// sdcfilter: reads StarOffice Calc documents through the filter and writes
// their sheets as CSV, JSON or text. Where the build has the index this is
// the program sdcfilter-documents, which the command sdcfilter (see
// search_main.cc) runs for every command but search.
#include "archive/batch.h"
#include "command_line.h"
#include "archive/document_input.h"
#include "archive/encoding_check.h"
#include "event_printer.h"
#include "flushed_output.h"
#include "archive/exit_status.h"
#include "index_command.h"
#include "archive/message_text.h"
#include "archive/output_file.h"
#include "archive/path_list.h"
#include "archive/read_document.h"
#include "serve_command.h"
#include "render/info_renderer.h"
#include "render/json_renderer.h"
#include "services/host_services.h"
#include "archive/sheet_selection.h"
#include "archive/standard_output.h"
#include "archive/stream_target.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace sdctool {
namespace {

// Messages go to standard error, so they never mix with the sheets on standard output. The status
// comes back unchanged, which lets a caller report and return in one statement.
int Fail(int status, const std::string& message) {
    std::cerr << "sdcfilter: " << message << '\n';
    return status;
}

// The message is printed for each status but kExitSuccess. A damaged document is therefore
// reported here too, although its output has been put in place.
int Report(const DocumentResult& result) {
    if (result.status != kExitSuccess) return Fail(result.status, result.message);
    return kExitSuccess;
}

// Where a command of one document writes: standard output, or the file of -o
// (which appears only when the command succeeded).
class SingleOutput {
public:
    // Leaves file_ null when -o is absent or is "-", and the other methods take that null to mean
    // standard output. Call it and check its result before target() or stream(): after a failure
    // file_ is null as well, and output meant for a file would go to standard output.
    bool Open(const Options& options, const DocumentInput& input, std::string& error) {
        if (!options.output || *options.output == "-") return true;
        InputIdentities inputs;
        inputs.Add(IdentityOfPath(input.readPath()));
        file_ = OutputFileTarget::Create(*options.output, error, inputs);
        return file_ != nullptr;
    }
    // The cast gives both branches of the conditional the type OutputTarget; the two target
    // classes are different types.
    OutputTarget& target() { return file_ ? static_cast<OutputTarget&>(*file_) : standard_; }
    [[nodiscard]] bool toTerminal() const { return !file_ && ::isatty(STDOUT_FILENO) == 1; }
    [[nodiscard]] bool toStandardOutput() const { return !file_; }
    std::ostream& stream() { return target().stream(); }
    // After a successful command: puts the output in place.
    bool Complete(std::string& error) { return file_ ? file_->Commit(error) : standard_.Complete(error); }

private:
    StreamTarget standard_{std::cout};
    std::unique_ptr<OutputFileTarget> file_;
};

// An option that was not given keeps the default of ReadSettings; a given one replaces it, zero
// included. The stop interval is not copied here: the events command hands it to its EventPrinter.
ReadSettings SettingsOf(const Options& options) {
    ReadSettings settings;
    settings.positions = options.positions;
    if (options.maxCells) settings.maxCells = *options.maxCells;
    if (options.maxOutputMegabytes) settings.maxOutputMegabytes = *options.maxOutputMegabytes;
    if (options.maxMemoryMegabytes) settings.maxKeptTextMegabytes = *options.maxMemoryMegabytes;
    return settings;
}

// The output passed --max-output: a file is not put in place; standard
// output has what was written before the limit.
DocumentResult OutputLimitReached(const std::string& path, const ReadSettings& settings, bool partlyWritten) {
    const std::string limit = OutputLimit(settings.maxOutputMegabytes);
    if (!partlyWritten) return {kExitLimit, LimitMessage(path, limit)};
    // Bytes already sent to standard output cannot be taken back, so this message says that they
    // are incomplete.
    return {kExitLimit, QuotedName(path) + ": stopped at the limit of " + limit +
                            "; the output written before it is incomplete"};
}

// One document in one of the output formats.
DocumentResult RunFormat(const Options& options, const DocumentInput& input, sdchost::TextDecoder& decoder,
                         SingleOutput& output) {
    // Checked before the writer is made, so that no byte of a workbook reaches the terminal.
    if (options.format->binary && output.toTerminal()) {
        return {kExitUsage, std::string(options.format->name) +
                                " writes a workbook: give -o FILE, or send standard output to a file or a pipe"};
    }
    // --max-output counts what is written too, as in a batch.
    std::atomic<bool> stop{false};
    ReadSettings settings = SettingsOf(options);
    // The target and the reading share this one flag: BudgetedTarget gets its address below and
    // the reading gets it through the settings. That is how passing the limit while writing can
    // end the reading early.
    settings.stop = &stop;
    // Turns megabytes into bytes. The division tests for overflow before the product is made: a
    // number above UINT64_MAX / kMegabyte would wrap round to a much smaller limit, so it becomes
    // UINT64_MAX instead.
    const uint64_t limit = settings.maxOutputMegabytes > UINT64_MAX / kMegabyte
                               ? UINT64_MAX
                               : settings.maxOutputMegabytes * kMegabyte;
    BudgetedTarget budgeted(output.target(), limit, &stop);
    // csv chooses its one sheet by itself; the other formats hear of the chosen sheets only.
    auto writer = options.format->makeSingle(budgeted, {options, input.givenPath()});
    if (options.format->filesPer != FilesPer::sheet)
        writer = SelectSheets(options, std::move(writer), input.givenPath());
    DocumentResult result = writer->Start();
    if (result.status != kExitSuccess) return result;
    DocumentResult reading = ReadDocument(input.readPath(), LinkedFilter(), *writer, decoder, settings);
    input.Rename(reading);
    // A damaged document is written as far as it was read; its status stays.
    DocumentResult written = writer->Finish(reading.status == kExitDamaged ? DocumentResult{} : reading);
    // Asked before the statuses are compared, because a reading ended through the shared flag has
    // a status of its own that could hide the limit. Output counts as partly written only if it
    // went to standard output and some bytes passed; a file is not completed by RunSingle after
    // kExitLimit.
    if (budgeted.Exceeded()) return OutputLimitReached(input.givenPath(), settings, output.toStandardOutput() && budgeted.passed() != 0);
    // When Finish succeeds the status of the reading is returned, so kExitDamaged survives; a
    // failure of Finish takes its place.
    return written.status == kExitSuccess ? reading : written;
}

// info of one document: its header and sheets read, the chosen ones only. A
// damaged document gives what was read before the damage, with its status.
DocumentResult ReadInfo(const DocumentInput& input, sdchost::TextDecoder& decoder, const Options& options,
                        sdchost::InfoListener& listener) {
    SheetSelection selection(options.sheets, listener, input.givenPath());
    // Without chosen sheets the listener hears the document directly; with them the selection
    // stands in between. The casts give the conditional one type.
    sdchost::DocumentListener& reader = options.sheets.empty() ? static_cast<sdchost::DocumentListener&>(listener)
                                                               : static_cast<sdchost::DocumentListener&>(selection);
    DocumentResult result = ReadDocument(input.readPath(), LinkedFilter(), reader, decoder, SettingsOf(options));
    input.Rename(result);
    // The selection's Finish has the last word on the result, but only where the selection was the
    // one listening.
    return options.sheets.empty() ? result : selection.Finish(result);
}

DocumentResult RunInfo(const DocumentInput& input, sdchost::TextDecoder& decoder, const Options& options,
                       std::ostream& out) {
    sdchost::InfoListener listener;
    const DocumentResult result = ReadInfo(input, decoder, options, listener);
    if (result.status == kExitSuccess || result.status == kExitDamaged) {
        sdchost::WriteInfo(out, listener.header(), listener.sheets());
    }
    return result;
}

int RunSingle(const Options& options, sdchost::TextDecoder& decoder) {
    DocumentInput input;
    if (DocumentResult failure; !input.Open(options.files.front(), failure)) return Report(failure);
    SingleOutput output;
    // The output is opened after the input, so a document that cannot be opened leaves no output
    // file behind.
    if (std::string error; !output.Open(options, input, error)) return Fail(kExitOutput, error);
    DocumentResult result;
    switch (options.command) {
        case Command::format: result = RunFormat(options, input, decoder, output); break;
        case Command::info: result = RunInfo(input, decoder, options, output.stream()); break;
        // The braces limit the printer's scope. Without them the jump to the default label would
        // pass over its initialisation, which C++ does not allow.
        case Command::events: {
            EventPrinter printer(output.stream(), options.stopEvery);
            result = RunDocument(input.readPath(), LinkedFilter(), printer, SettingsOf(options));
            input.Rename(result);
            break;
        }
        default: return kExitUsage;
    }
    // After any other status Complete is not called, and a file of -o is not put in place. If
    // Complete itself fails, kExitOutput replaces even kExitDamaged, since the output cannot be
    // relied on then.
    if (std::string error; (result.status == kExitSuccess || result.status == kExitDamaged) && !output.Complete(error)) {
        result = {kExitOutput, error};
    }
    return Report(result);
}

// info --json FILE...: a line per document, a failure as an object with its
// status and message; the status of the first failure in the list.
int RunInfoJson(const Options& options, sdchost::TextDecoder& decoder) {
    int status = kExitSuccess;
    for (const std::string& path : options.files) {
        std::string line;
        DocumentInput input;
        DocumentResult result;
        // Made anew for each path, so that the header and sheets of one document cannot turn up in
        // the line of the next.
        sdchost::InfoListener listener;
        if (input.Open(path, result)) result = ReadInfo(input, decoder, options, listener);
        if (result.status == kExitSuccess || result.status == kExitDamaged) {
            sdchost::AppendInfoJson(line, path, listener.header(), listener.sheets());
            if (result.status == kExitDamaged) {
                // What was read stands, with the damage beside it.
                line.pop_back();
                // The pop above took off the closing brace that AppendInfoJson left as the last
                // character, and a new one follows the added members: {...} becomes
                // {...,"status":N,"message":"..."}. This holds only while AppendInfoJson ends its
                // object without a line break.
                line += ",\"status\":" + std::to_string(result.status) + ",\"message\":";
                sdchost::AppendJsonString(line, result.message);
                line.push_back('}');
                status = MoreSevere(status, result.status);
            }
        } else {
            line = "{";
            sdchost::AppendJsonPath(line, path);
            line += ",\"status\":" + std::to_string(result.status) + ",\"message\":";
            sdchost::AppendJsonString(line, result.message);
            line.push_back('}');
            status = MoreSevere(status, result.status);
        }
        line.push_back('\n');
        std::cout << line;
    }
    return status;
}

int RunConvert(const Options& options) {
    // A copy, because the options are const and ReadBoundedPathList takes the vector to fill.
    // Paths given on the command line are in it first.
    std::vector<std::string> files = options.files;
    // A file name may hold a line break but not a NUL byte, so the NUL form can carry names that
    // the line form would split.
    const char separator = options.nullSeparated ? '\0' : '\n';
    if (options.filesFrom) {
        const std::string name = *options.filesFrom == "-" ? "standard input" : QuotedName(*options.filesFrom);
        std::ifstream file;
        if (*options.filesFrom != "-") {
            file.open(*options.filesFrom, std::ios::binary);
            if (!file) return Fail(kExitUnreadable, name + ": cannot read the list of files");
        }
        std::string reason;
        // For "-" the ifstream was never opened and standard input is read in its place.
        if (!ReadBoundedPathList(*options.filesFrom == "-" ? std::cin : file, separator, files, reason)) {
            return Fail(kExitUnreadable, name + ": " + reason);
        }
    }
    return RunBatch(options, files, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

int Main(int argc, char** argv) {
    UseBinaryStandardOutput();
    // Comes before the first output, because the call is only certain to take effect while the
    // standard streams are unused.
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The index commands and serve read their own options, so they get the whole argument list,
    // command word included, before ParseCommandLine could refuse it.
    if (IsIndexCommand(arguments)) return Flushed(RunIndexCommand(arguments, SDCFILTER_VERSION));
    if (IsServeCommand(arguments)) return Flushed(RunServeCommand(arguments, SDCFILTER_VERSION));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.ok) {
        std::cerr << "sdcfilter: " << parsed.error << "\nTry 'sdcfilter --help'.\n";
        return kExitUsage;
    }
    const Options& options = parsed.options;
    if (options.command == Command::help) {
        std::cout << (options.helpFor.empty() ? UsageText() + IndexUsageText() + ServeUsageText() : CommandUsageText(options.helpFor));
        return Flushed(kExitSuccess);
    }
    if (options.command == Command::version) {
        std::cout << "sdcfilter " << SDCFILTER_VERSION << '\n';
        return Flushed(kExitSuccess);
    }
    std::string error;
    auto decoder = sdchost::TextDecoder::Create(options.encoding, error);
    if (!decoder) return Fail(kExitUsage, error);
    // A character set can be known to the decoder and still use several bytes for a character, so
    // the width is a separate question.
    if (!IsSingleByte(*decoder)) {
        return Fail(kExitUsage, "--encoding takes a single-byte character set (the documents' texts are 8-bit), not " +
                                    QuotedName(options.encoding));
    }
    // Set before the commands below start to read documents.
    if (options.bufferKilobytes) SdcHostSetBufferKilobytes(*options.bufferKilobytes);
    if (!LinkedFilter().complete()) return Fail(kExitUnreadable, "the filter library lacks an entry point");
    // convert keeps its format in options.to, the other commands in options.format. Both the
    // pointer and its prepare step may be null, and the pointer has to be tested first.
    const OutputFormat* format = options.command == Command::convert ? options.to : options.format;
    if (format != nullptr && format->prepare != nullptr) format->prepare();
    int status = kExitSuccess;
    if (options.command == Command::convert) {
        status = RunConvert(options);
    } else if (options.command == Command::info && options.json) {
        status = RunInfoJson(options, *decoder);
    } else {
        status = RunSingle(options, *decoder);
    }
    return Flushed(status);
}

}  // namespace
}  // namespace sdctool

int main(int argc, char** argv) { return sdctool::Main(argc, argv); }
