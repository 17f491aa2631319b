// sdcfilter: reads StarOffice Calc documents through the filter and writes
// their sheets as CSV, JSON or text.
#include "batch.h"
#include "command_line.h"
#include "event_printer.h"
#include "exit_status.h"
#include "read_document.h"
#include "render/info_renderer.h"
#include "services/host_services.h"
#include "standard_output.h"
#include "stream_target.h"

#include <fstream>
#include <iostream>
#include <unistd.h>

namespace sdctool {
namespace {

int Fail(int status, const std::string& message) {
    std::cerr << "sdcfilter: " << message << '\n';
    return status;
}

int Report(const DocumentResult& result) {
    if (result.status != kExitSuccess) return Fail(result.status, result.message);
    return kExitSuccess;
}

// One document in one of the output formats, to standard output.
int RunFormat(const Options& options, sdchost::TextDecoder& decoder) {
    const std::string& path = options.files.front();
    ReadSettings settings;
    settings.positions = options.positions;
    if (options.format->binary && ::isatty(STDOUT_FILENO) == 1) {
        return Fail(kExitUsage, std::string(options.format->name) +
                                    " writes a workbook: send standard output to a file or a pipe");
    }
    StreamTarget target(std::cout);
    const auto writer = options.format->makeSingle(target, {options, path});
    DocumentResult result = writer->Start();
    if (result.status == kExitSuccess) {
        result = writer->Finish(ReadDocument(path, LinkedFilter(), *writer, decoder, settings));
    }
    if (std::string error; result.status == kExitSuccess && !target.Complete(error)) {
        result = {kExitUnreadable, error};
    }
    return Report(result);
}

int RunSingle(const Options& options, sdchost::TextDecoder& decoder) {
    const std::string& path = options.files.front();
    ReadSettings settings;
    settings.positions = options.positions;
    switch (options.command) {
        case Command::format: return RunFormat(options, decoder);
        case Command::info: {
            sdchost::InfoListener listener;
            const DocumentResult result = ReadDocument(path, LinkedFilter(), listener, decoder, settings);
            if (result.status != kExitSuccess) return Report(result);
            sdchost::WriteInfo(std::cout, listener.header(), listener.sheets());
            return kExitSuccess;
        }
        case Command::events: {
            EventPrinter printer(std::cout, options.stopEvery);
            return Report(RunDocument(path, LinkedFilter(), printer, settings));
        }
        default: return kExitUsage;
    }
}

int RunConvert(const Options& options) {
    std::vector<std::string> files = options.files;
    if (options.filesFrom) {
        if (*options.filesFrom == "-") {
            const auto listed = ReadPathList(std::cin);
            files.insert(files.end(), listed.begin(), listed.end());
        } else {
            std::ifstream list(*options.filesFrom);
            if (!list) return Fail(kExitUnreadable, *options.filesFrom + ": cannot read the list of files");
            const auto listed = ReadPathList(list);
            files.insert(files.end(), listed.begin(), listed.end());
        }
    }
    return RunBatch(options, files, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

int Main(int argc, char** argv) {
    UseBinaryStandardOutput();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.ok) {
        std::cerr << "sdcfilter: " << parsed.error << "\nTry 'sdcfilter --help'.\n";
        return kExitUsage;
    }
    const Options& options = parsed.options;
    if (options.command == Command::help) {
        std::cout << UsageText();
        return kExitSuccess;
    }
    if (options.command == Command::version) {
        std::cout << "sdcfilter " << SDCFILTER_VERSION << '\n';
        return kExitSuccess;
    }
    std::string error;
    auto decoder = sdchost::TextDecoder::Create(options.encoding, error);
    if (!decoder) return Fail(kExitUsage, error);
    if (options.bufferKilobytes) SdcHostSetBufferKilobytes(*options.bufferKilobytes);
    if (!LinkedFilter().complete()) return Fail(kExitUnreadable, "the filter library lacks an entry point");
    const OutputFormat* format = options.command == Command::convert ? options.to : options.format;
    if (format != nullptr && format->prepare != nullptr) format->prepare();
    const int status = options.command == Command::convert ? RunConvert(options) : RunSingle(options, *decoder);
    std::cout.flush();
    if (!std::cout) return Fail(kExitUnreadable, "writing the output failed");
    return status;
}

}  // namespace
}  // namespace sdctool

int main(int argc, char** argv) { return sdctool::Main(argc, argv); }
