/*
 * Answers the serve command in one of three ways, chosen at build time: it runs the HTTP server in
 * this process, hands over to the program beside it, or says that there is no server. In the first
 * case ParseServe turns the arguments into one ServeSettings, and RunServeCommand checks the
 * encoding and the filter library, sets the buffer size, prepares the output formats and only then
 * calls RunServer. Limits are collected in the writer options first and copied to the read
 * settings once the arguments have been read, so both agree.
 */
#include "serve_command.h"

#include "archive/archive_options.h"
#include "archive/encoding_check.h"
#include "archive/exit_status.h"
#include "archive/message_text.h"
#include "archive/output_formats.h"
#include "archive/read_document.h"
#include "charset/text_decoder.h"
#include "services/host_services.h"

#if SDC_HAVE_SERVE
#include "serve/serve_settings.h"
#elif SDC_SERVE_PROGRAM
#include "sibling_program.h"
#endif

#include <fstream>
#include <iostream>
#include <sstream>

namespace sdctool {

#if SDC_SERVE_PROGRAM
constexpr const char* kServeProgram = "sdcfilter-serve";
#endif

// The test for an empty list comes first, because front() of an empty vector is undefined.
bool IsServeCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "serve";
}

std::string ServeUsageText() {
    std::string usage = R"(
The HTTP server (the search page, a JSON API, a parser for pipelines):
  serve INDEX [--bind ADDRESS] [--port N] [--token FILE] [--workers N]
        [--max-upload BYTES] [--request-timeout SECONDS] [--no-index]
        [--timeout SECONDS] [--max-cells N] [--max-output MB] [--encoding NAME]
                              serves INDEX on http://127.0.0.1:8080/ until
                              SIGINT or SIGTERM; --port 0 takes a free port; an
                              ADDRESS other than loopback needs --token FILE
                              (the token asked of every request); --no-index
                              serves the parser endpoints alone
)";
#if !SDC_HAVE_SERVE && !SDC_SERVE_PROGRAM
    usage += "                              (not available in this build)\n";
#endif
    return usage;
}

#if SDC_HAVE_SERVE
namespace {

// The command's own limits a server keeps for every document it reads.
bool IsLimitOption(const std::string& option) {
    // Names are compared whole, so the caller must have cut off any "=value" part. The options
    // listed here go to ApplyArchiveOption, which checks their values.
    for (const char* name : {"--timeout", "--max-cells", "--max-output", "--max-memory", "--encoding", "--dates",
                             "--buffer-kb", "--positions"}) {
        if (option == name) return true;
    }
    return false;
}

// A document read for a browser waits no hour: a conversion of the server
// gives up after five minutes unless told otherwise.
constexpr uint64_t kServeTimeoutSeconds = 300;
// Bytes of a token file read at most; a token is a line.
constexpr std::streamsize kMostTokenBytes = 4096;

// Nineteen digits fit in 64 bits (the largest is 9999999999999999999), so std::stoull cannot
// throw; twenty might not. A number above most is still stored in value: with most 65535, "70000"
// sets 70000 and returns false.
bool ParseWhole(const std::string& text, uint64_t most, uint64_t& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return value <= most;
}

bool ReadToken(const std::string& path, std::string& token, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = QuotedName(path) + ": cannot read the token file";
        return false;
    }
    // One byte more than allowed is asked for, which tells a file of exactly 4096 bytes from a
    // longer one. The length is judged before line ends are trimmed, so they count too.
    std::string text(static_cast<size_t>(kMostTokenBytes) + 1, '\0');
    file.read(text.data(), kMostTokenBytes + 1);
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > static_cast<size_t>(kMostTokenBytes)) {
        error = QuotedName(path) + ": the token file is longer than a token";
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // Checked after trimming: sixteen characters and a line end pass, fifteen do not. A blank or
    // tab inside means more than one word. The token is assigned only after this, so a refused
    // file leaves it untouched.
    if (text.size() < 16 || text.find_first_of(" \t\r\n") != std::string::npos) {
        error = QuotedName(path) + ": the token must be one word of 16 characters or more";
        return false;
    }
    token = text;
    return true;
}

// Reads the options in any order and leaves the checks that involve several of them to the end.
// Both "--port 80" and "--port=80" are understood; a repeated option keeps its last value. On
// false, error holds the reason and the settings may be partly filled.
bool ParseServe(const std::vector<std::string>& arguments, sdcserve::ServeSettings& settings, std::string& error) {
    std::vector<std::string> positional;
    // The limits, as every run of the engine takes them.
    ArchiveSettings& options = settings.writerOptions;
    std::optional<std::string> tokenFile;
    bool timeoutGiven = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        // Handled before a value is looked for, since the next argument could be taken for its
        // value.
        if (argument == "--no-index") {
            settings.noIndex = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        // The name ends at the first equals sign, so a value may contain others.
        if (const size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Only a look ahead; the argument is not used up until take() is called.
            value = arguments[i + 1];
        }
        // Gives the value and steps over it if it was a separate argument. In "--port 80 idx" it
        // moves i to 80 and the loop goes on to idx; in "--port=80" i stays. Call it once for an
        // option, as a second call would skip an argument.
        auto take = [&]() -> std::string {
            if (argument.find('=') == std::string::npos) ++i;
            return *value;
        };
        if (!value) {
            error = QuotedName(name) + " needs a value";
            return false;
        }
        uint64_t number = 0;
        if (name == "--bind") {
            settings.bind = take();
        } else if (name == "--port") {
            // The comma sets the error and then gives false as the value returned.
            if (!ParseWhole(take(), 65535, number)) return error = "--port takes a number from 0 to 65535", false;
            settings.port = static_cast<uint16_t>(number);
        } else if (name == "--token") {
            tokenFile = take();
        } else if (name == "--max-upload") {
            if (!ParseWhole(take(), UINT64_MAX / 2, number) || number == 0) {
                return error = "--max-upload takes a number of bytes", false;
            }
            settings.maxUploadBytes = number;
        } else if (name == "--workers") {
            if (!ParseWhole(take(), sdcserve::kMostWorkers, number) || number == 0) {
                return error = "--workers takes a number from 1 to " + std::to_string(sdcserve::kMostWorkers), false;
            }
            settings.workers = static_cast<unsigned>(number);
        } else if (name == "--request-timeout") {
            if (!ParseWhole(take(), 86400, number) || number == 0) {
                return error = "--request-timeout takes a number of seconds from 1 to 86400", false;
            }
            settings.requestTimeoutSeconds = static_cast<unsigned>(number);
        } else if (IsLimitOption(name)) {
            // Keeps an earlier true, so that a limit option after --timeout does not clear it.
            timeoutGiven = timeoutGiven || name == "--timeout";
            const std::string problem = ApplyArchiveOption(options, name, take());
            if (!problem.empty()) return error = problem, false;
        } else {
            error = "serve does not know the option " + QuotedName(name);
            return false;
        }
    }
    // Exactly one of the two must hold: one index named, or --no-index without any.
    if (positional.size() > 1 || (positional.empty() && !settings.noIndex) ||
        (!positional.empty() && settings.noIndex)) {
        error = "serve takes one index (or --no-index and none): sdcfilter serve INDEX";
        return false;
    }
    if (!positional.empty()) settings.indexPath = positional.front();
    settings.read.positions = options.positions;
    if (options.maxCells) settings.read.maxCells = *options.maxCells;
    if (options.maxOutputMegabytes) settings.read.maxOutputMegabytes = *options.maxOutputMegabytes;
    if (options.maxMemoryMegabytes) settings.read.maxKeptTextMegabytes = *options.maxMemoryMegabytes;
    // Only a --timeout from the command line counts. Without it the server's 300 seconds apply,
    // whatever the writer options hold by default.
    settings.read.timeoutSeconds =
        timeoutGiven && options.timeoutSeconds ? *options.timeoutSeconds : kServeTimeoutSeconds;
    if (tokenFile && !ReadToken(*tokenFile, settings.token, error)) return false;
    // Runs after the loop, so --bind and --token may come in either order. An accepted token file
    // never leaves the token empty, so an empty one here means that --token was not given.
    if (settings.token.empty() && !sdcserve::IsLoopbackAddress(settings.bind)) {
        error = "--bind " + settings.bind +
                " reaches beyond this machine: give --token FILE (a file holding the token every request must send)";
        return false;
    }
    return true;
}

}  // namespace

int RunServeCommand(const std::vector<std::string>& arguments, const std::string& toolVersion) {
    sdcserve::ServeSettings settings;
    settings.toolVersion = toolVersion;
    std::string error;
    if (!ParseServe(arguments, settings, error)) {
        std::cerr << "sdcfilter: " << error << "\nTry 'sdcfilter --help'.\n";
        return kExitUsage;
    }
    auto decoder = sdchost::TextDecoder::Create(settings.writerOptions.encoding, error);
    // A decoder is made here only to check the name; the settings carry the encoding on to the
    // server. The null test must stand first.
    if (!decoder || !IsSingleByte(*decoder)) {
        std::cerr << "sdcfilter: --encoding takes a single-byte character set, not "
                  << QuotedName(settings.writerOptions.encoding) << "\n";
        return kExitUsage;
    }
    if (!LinkedFilter().complete()) {
        std::cerr << "sdcfilter: the filter library lacks an entry point\n";
        return kExitUnreadable;
    }
    if (settings.writerOptions.bufferKilobytes) SdcHostSetBufferKilobytes(*settings.writerOptions.bufferKilobytes);
    // The command line does not tell which formats requests will ask for, so each one with a
    // prepare step is prepared before the server runs.
    for (const OutputFormat& format : OutputFormats()) {
        if (format.prepare != nullptr) format.prepare();
    }
    return sdcserve::RunServer(settings, std::cout, std::cerr);
}
#elif SDC_SERVE_PROGRAM
// The server is the program sdcfilter-serve beside this one (see
// serve_main.cc), run in this process's place.
int RunServeCommand(const std::vector<std::string>& arguments, const std::string&) {
    // The arguments are passed on whole, with the word serve in front, as the functions here
    // expect them.
    return RunSiblingProgram(kServeProgram, arguments, "serve");
}
#else
int RunServeCommand(const std::vector<std::string>&, const std::string&) {
    std::cerr << "sdcfilter: serve is not available in this build (it has no HTTP library or no SQLite)\n";
    return kExitUsage;
}
#endif

}  // namespace sdctool
