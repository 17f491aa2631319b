// sdcfilter: reads StarOffice Calc documents through the filter and writes
// their sheets as CSV, JSON or text.
#include "batch.h"
#include "command_line.h"
#include "render/csv_renderer.h"
#include "event_printer.h"
#include "exit_status.h"
#include "services/host_services.h"
#include "render/info_renderer.h"
#include "render/json_renderer.h"
#include "read_document.h"
#include "standard_output.h"
#include "render/text_renderer.h"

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

std::string SheetList(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(i + 1) + " \"" + names[i] + "\"";
    }
    return list.empty() ? "none" : list;
}

int RunSingle(const Options& options, sdchost::TextDecoder& decoder) {
    const std::string& path = options.files.front();
    ReadSettings settings;
    settings.positions = options.positions;
    switch (options.command) {
        case Command::csv: {
            const auto choice =
                options.sheet ? sdchost::SheetChoice::Parse(*options.sheet) : sdchost::SheetChoice::First();
            sdchost::CsvSheetListener listener(std::cout, choice, options.dates);
            const DocumentResult result = ReadDocument(path, LinkedFilter(), listener, decoder, settings);
            const bool found = listener.Finish();
            if (result.status != kExitSuccess) return Report(result);
            if (!found) {
                return Fail(kExitUsage, sdchost::ValidUtf8(path) + ": no sheet " + *options.sheet +
                                            " (sheets: " + SheetList(listener.sheetNames()) + ")");
            }
            return kExitSuccess;
        }
        case Command::json: {
            if (options.lines) {
                sdchost::JsonLinesListener listener([](std::string line) { std::cout << line; }, path, options.dates);
                return Report(ReadDocument(path, LinkedFilter(), listener, decoder, settings));
            }
            sdchost::JsonDocumentListener listener(std::cout, path, options.dates);
            const DocumentResult result = ReadDocument(path, LinkedFilter(), listener, decoder, settings);
            listener.Finish();
            return Report(result);
        }
        case Command::text: {
            sdchost::TextListener listener(std::cout, options.dates);
            return Report(ReadDocument(path, LinkedFilter(), listener, decoder, settings));
        }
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
    const int status = options.command == Command::convert ? RunConvert(options) : RunSingle(options, *decoder);
    std::cout.flush();
    if (!std::cout) return Fail(kExitUnreadable, "writing the output failed");
    return status;
}

}  // namespace
}  // namespace sdctool

int main(int argc, char** argv) { return sdctool::Main(argc, argv); }
