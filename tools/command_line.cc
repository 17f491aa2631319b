/*
 * Turns the argument list into a ParsedCommandLine and writes the help texts. Parsing runs in two
 * passes, since options may stand before the command: ReadArguments sorts the words into options
 * and the rest, then ParseCommandLine finds the command and only then tests, applies and
 * cross-checks the options through AllowedFor, ApplyOption and CheckFiles. The first failure stops
 * the work and leaves its message in the result. One option table serves both sides, so
 * CommandUsageText lists an option under the same test that lets it through in parsing. The
 * general text of UsageText is mostly written by hand and has to be kept in step with the table.
 */
#include "command_line.h"

#include "archive/message_text.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace sdctool {
namespace {

// The commands that are no output format.
const std::map<std::string, Command> kOtherCommands = {
    {"info", Command::info}, {"events", Command::events},   {"convert", Command::convert},
    {"help", Command::help}, {"version", Command::version},
};

// Which commands take an option: all of them, the output formats (each names
// its own in the format table), the commands of one document, or some.
enum class Scope { every, format, oneDocument, some };

// One row of the option table. The string views point at string literals, so copies of them stay
// valid for the whole run.
struct OptionRule {
    // Holds the leading dashes, as FindLong and ApplyOption compare the whole word.
    std::string_view name;
    // 0 means no short form. That is not the character '0', which is the letter of --null.
    char shortName;
    // Decides whether ReadArguments consumes a value, and whether the help text is split into
    // value form and description.
    bool takesValue;
    Scope scope;
    // Read by AllowedFor for Scope::some alone; rows of the other scopes leave it empty.
    std::vector<Command> commands;  // Scope::some
    // For an option with a value this starts with the value's form, then two spaces, then the
    // description. CommandUsageText splits at the first pair of spaces, so a form must not hold
    // two spaces in a row.
    std::string_view help;          // one line for a command's own help
};

// The commands that choose sheets: every output format, info and convert.
const std::vector<Command> kSheetCommands = {Command::format, Command::info, Command::convert};

// The table is built on the first call and never changes afterwards, so the pointers that FindLong
// and FindShort give out stay valid. Its order is the order of the options in a command's help. A
// new row is enough for an option to be recognized and listed; its effect comes from ApplyOption
// or, behind that, ApplyArchiveOption.
const std::vector<OptionRule>& OptionTable() {
    static const std::vector<OptionRule> kOptions = {
        {"--sheet", 's', true, Scope::some, kSheetCommands, "N|NAME  the sheet (a number counts from 1); repeatable"},
        {"--sheet-name", 'n', true, Scope::some, kSheetCommands, "NAME  the sheet of that name, even one named 7"},
        {"--lines", 0, false, Scope::format, {}, "one JSON object per sheet per line"},
        {"--delimiter", 'd', true, Scope::format, {}, "C  the field delimiter: one character, or tab"},
        {"--quote", 0, true, Scope::format, {}, "minimal|all  quote the fields that need it, or every field"},
        {"--eol", 0, true, Scope::format, {}, "crlf|lf  how records end"},
        {"--bom", 0, false, Scope::format, {}, "start with the UTF-8 byte order mark"},
        {"--escape-formulas", 0, false, Scope::format, {}, "a ' before texts a spreadsheet would take for formulas"},
        {"--output", 'o', true, Scope::oneDocument, {}, "FILE  write to FILE instead of standard output"},
        {"--json", 0, false, Scope::some, {Command::info}, "one JSON object per document per line"},
        {"--stop-every", 0, true, Scope::some, {Command::events}, "N  end a chunk after every N-th cell"},
        {"--to", 0, true, Scope::some, {Command::convert}, "FORMAT  the output format"},
        {"--output-dir", 0, true, Scope::some, {Command::convert}, "DIR  where the files go"},
        {"--jobs", 'j', true, Scope::some, {Command::convert}, "N  documents converted at once"},
        {"--files-from",
         0,
         true,
         Scope::some,
         {Command::convert},
         "LIST  read the paths from LIST (- for standard input)"},
        {"--null", '0', false, Scope::some, {Command::convert}, "the list's paths end in NUL bytes"},
        {"--force", 0, false, Scope::some, {Command::convert}, "replace files that are there"},
        {"--quiet", 'q', false, Scope::some, {Command::convert}, "no progress and no summary; only the failures"},
        {"--verbose", 'v', false, Scope::some, {Command::convert}, "a line for every document and every link skipped"},
        {"--skip-existing", 0, false, Scope::some, {Command::convert}, "skip documents whose outputs are all there"},
        {"--manifest", 0, true, Scope::some, {Command::convert}, "FILE  append one JSON line per document to FILE"},
        {"--recursive", 'r', false, Scope::some, {Command::convert}, "walk directories for *.sdc files"},
        {"--include", 0, true, Scope::some, {Command::convert}, "GLOB  take these file names too when walking"},
        {"--exclude", 0, true, Scope::some, {Command::convert}, "GLOB  leave out the names and paths matching GLOB"},
        {"--dry-run", 0, false, Scope::some, {Command::convert}, "say what would be written where; write nothing"},
        {"--progress",
         0,
         false,
         Scope::some,
         {Command::convert},
         "a progress line every 10 seconds, even on a terminal"},
        {"--no-progress", 0, false, Scope::some, {Command::convert}, "no progress line"},
        {"--timeout", 0, true, Scope::some, {Command::convert}, "SECONDS  give up on a document after SECONDS"},
        {"--max-cells", 0, true, Scope::every, {}, "N  give up on a document with more than N cells"},
        {"--max-output", 0, true, Scope::every, {}, "MB  give up on a document giving more than MB megabytes"},
        {"--max-memory", 0, true, Scope::every, {}, "MB  the text the documents read at once may hold"},
        {"--encoding", 0, true, Scope::every, {}, "NAME  single-byte character set of the texts"},
        {"--dates", 0, true, Scope::every, {}, "iso|serial  dates as ISO text or as day numbers"},
        {"--buffer-kb", 0, true, Scope::every, {}, "N  the filter's read buffer in kilobytes"},
        {"--positions", 0, true, Scope::every, {}, "32|64  which tell/seek methods the filter is asked to use"},
    };
    return kOptions;
}

// Takes the name with its dashes and without any "=value". Only a full match counts, so "--out"
// does not find "--output". Null means there is no such option; --help and --version are not in
// the table either, as ReadArguments handles them first.
const OptionRule* FindLong(std::string_view name) {
    for (const OptionRule& rule : OptionTable()) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

// The name must not be 0: rows without a short form carry 0 and the first of them would match.
const OptionRule* FindShort(char name) {
    for (const OptionRule& rule : OptionTable()) {
        if (rule.shortName == name) return &rule;
    }
    return nullptr;
}

// An option as the command line gave it.
struct GivenOption {
    // Points into the static option table and is not owned.
    const OptionRule* rule;
    std::string typed;  // "-s" or "--sheet", for messages
    // Empty for an option that takes no value, but also for one given an empty value, as in
    // "--encoding=". The rule's takesValue tells the two apart.
    std::string value;
};

// Returns false every time, so that a bool function can record the error and leave in one
// statement, as in "return Fail(parsed, ...)".
bool Fail(ParsedCommandLine& parsed, std::string error) {
    parsed.ok = false;
    parsed.error = std::move(error);
    return false;
}

// Used for parsing and for the help of a command, so both agree on which options belong where.
// With Command::format, options.format must be set already, because it is dereferenced without a
// test.
bool AllowedFor(const OptionRule& rule, const Options& options) {
    switch (rule.scope) {
        case Scope::every: return true;
        case Scope::format: {
            if (options.command == Command::format) return options.format->TakesOption(rule.name);
            if (options.command != Command::convert) return false;
            // Whether --to takes it is known once the whole line is read.
            const auto formats = OutputFormats();
            // For convert it is enough that one format takes the option in a batch. Since --to may
            // come later on the line than the option, the check against the format really chosen
            // is left to CheckFiles, which calls CheckRunFormat after all options are applied.
            return std::any_of(formats.begin(), formats.end(),
                               [&](const OutputFormat& format) { return format.TakesBatchOption(rule.name); });
        }
        // Leaves out convert, which has --output-dir for its many files, and also help and
        // version.
        case Scope::oneDocument:
            return options.command == Command::format || options.command == Command::info ||
                   options.command == Command::events;
        case Scope::some:
            return std::find(rule.commands.begin(), rule.commands.end(), options.command) != rule.commands.end();
    }
    // Reached only if scope holds none of the enumerators; the option is then refused.
    return false;
}

// The options only the command reads; every other sets what the command asks
// of the engine, by the engine's own table.
bool ApplyOption(ParsedCommandLine& parsed, const OptionRule& rule, const std::string& value) {
    // Expects that AllowedFor has accepted the rule for the command. Each branch writes straight
    // into the options, so when an option is repeated the fields set here keep the last value. On
    // a bad value the error is recorded and false returned, while options applied earlier stay
    // set.
    Options& o = parsed.options;
    const std::string option(rule.name);
    if (option == "--output") {
        // An empty value can come from "--output=" or from an empty argument, so having a value
        // does not mean that it names anything.
        if (value.empty()) return Fail(parsed, "--output needs a file (or - for standard output)");
        o.output = value;
    } else if (option == "--json") {
        o.json = true;
    } else if (option == "--stop-every") {
        uint64_t every = 0;
        // The whole value has to be the number. "12x" stops at the x, so ptr falls short of the
        // end; an empty text, "-1" and "+5" give an error code, as from_chars takes no sign for an
        // unsigned type except to reject it; a number beyond 64 bits gives an out-of-range code.
        // Zero parses well and needs its own test.
        const auto result = std::from_chars(value.data(), value.data() + value.size(), every);
        if (result.ec != std::errc() || result.ptr != value.data() + value.size() || every == 0)
            return Fail(parsed, "--stop-every needs a positive number, not '" + value + "'");
        o.stopEvery = every;
    } else if (option == "--null") {
        o.nullSeparated = true;
    } else if (option == "--files-from") {
        if (value.empty()) return Fail(parsed, "--files-from needs a file (or - for standard input)");
        o.filesFrom = value;
    } else {
        // Keeps "no value" apart from "an empty value": a flag passes nullopt, while "--encoding="
        // passes an empty view. The view refers to the caller's string, which outlives the call
        // below.
        const auto given = rule.takesValue ? std::optional<std::string_view>(value) : std::nullopt;
        // An empty string means success here; any other text is the error message, moved on to the
        // caller.
        if (std::string wrong = ApplyArchiveOption(o, option, given); !wrong.empty())
            return Fail(parsed, std::move(wrong));
    }
    return true;
}

// "--to json --lines", the forms that may go to standard output.
std::string LinesFormats() {
    std::string forms;
    for (const OutputFormat& format : OutputFormats()) {
        // Formats without a lines form are left out, so the text names only what CheckFiles lets
        // convert write without --output-dir. With no such format the result is empty.
        if (!format.HasLines()) continue;
        forms += (forms.empty() ? "--to " : " or --to ") + std::string(format.name) + " --lines";
    }
    return forms;
}

constexpr const char* kNotAvailable = " is not available in this build";

// Checks what can be judged only after every option is applied: the number of files and the
// options that need or exclude each other. The order of the tests decides which message the user
// sees when several things are wrong, and some tests rely on earlier ones having passed.
bool CheckFiles(ParsedCommandLine& parsed) {
    Options& o = parsed.options;
    const std::string name = CommandName(o);
    if (std::string wrong = CheckRunReporting(o); !wrong.empty()) return Fail(parsed, std::move(wrong));
    if (o.dryRun && (o.outputDir.empty() && o.command == Command::convert))
        return Fail(parsed, "--dry-run goes with --output-dir DIR (it says which files would be written there)");
    switch (o.command) {
        // ParseCommandLine returns before it gets here for these two, which need no file; the
        // cases keep them out of the default branch, which demands one.
        case Command::help:
        case Command::version: return true;
        case Command::convert:
            // A list is enough by itself. Whether it names any document is not known at this
            // point, as the list is not read here.
            if (o.files.empty() && !o.filesFrom) return Fail(parsed, "convert needs at least one FILE or --files-from");
            if (o.nullSeparated && !o.filesFrom) return Fail(parsed, "--null goes with --files-from");
            // "-" among the files would mean a document from standard input, which convert
            // refuses; "-" as the value of --files-from is stored in filesFrom and is not
            // affected.
            if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end())
                return Fail(parsed, "convert reads no document from standard input (--files-from - reads a list)");
            // Has to come before the tests below, since o.to is dereferenced there to ask for its
            // lines form.
            if (o.to == nullptr) return Fail(parsed, "convert needs --to " + FormatNames());
            if (std::string wrong = CheckRunFormat(o); !wrong.empty()) return Fail(parsed, std::move(wrong));
            // Without a directory everything goes to standard output, which is allowed only for a
            // format that has a lines form and with --lines given. Either one alone is not enough.
            if (o.outputDir.empty() && !(o.to->HasLines() && o.lines))
                return Fail(parsed, "convert needs --output-dir DIR (or " + LinesFormats() + " for standard output)");
            return true;
        case Command::info:
            // The only form of info that takes several files. With --json but no file it falls
            // through, so that the default branch reports the missing FILE.
            if (o.json && !o.files.empty()) {
                if (o.output) return Fail(parsed, "info --json writes to standard output only");
                // Reading standard input uses it up, so a second "-" would find nothing left. One
                // "-" among other files is accepted.
                if (std::count(o.files.begin(), o.files.end(), "-") > 1)
                    return Fail(parsed, "standard input (-) can be read once");
                return true;
            }
            [[fallthrough]];
        // Handles the output formats, events, and info unless it has both --json and files:
        // exactly one FILE is wanted.
        default:
            // A format that was not built in is still known by name, so the user is told so here
            // instead of getting "unknown command". It is tested before the files, as no choice of
            // files would help.
            if (o.command == Command::format && !o.format->available) return Fail(parsed, name + kNotAvailable);
            if (o.files.empty()) return Fail(parsed, name + " needs a FILE");
            if (o.files.size() > 1) {
                if (o.command == Command::info) return Fail(parsed, "info takes one FILE; use info --json for several");
                // Two files without -o look like "csv in.sdc out.csv", input then output. The
                // message therefore offers -o with the second name. Once -o is given, the second
                // file can't be meant that way and the general message applies.
                if (o.command == Command::format && o.files.size() == 2 && !o.output) {
                    return Fail(parsed, name + " takes one FILE; to write to " + o.files[1] + " give -o " +
                                            QuotedName(o.files[1]) + " (convert --to " + name +
                                            " takes several documents)");
                }
                return Fail(parsed, name + " takes one FILE; use convert --to " + name + " for several");
            }
            // A format with one file per sheet has a single output here, so it can't hold two
            // chosen sheets. Formats with one file per document pass with any number of them.
            if (o.command == Command::format && o.format->filesPer == FilesPer::sheet && o.sheets.size() > 1) {
                return Fail(parsed, name + " writes one sheet: give one --sheet (convert --to " + name +
                                        " writes a file for each sheet chosen)");
            }
            return true;
    }
}

// The command a --help stands beside ("csv" in `sdcfilter csv --help`), or
// empty: the first word that is neither an option nor an option's value.
std::string CommandBeside(const std::vector<std::string>& arguments) {
    // Searches the whole line from its start, because the command may stand before or after the
    // help option. It has to skip option values as ReadArguments does: in "-s csv --help" the word
    // csv is the value of -s, so no command is found and the result is empty.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") break;
        if (argument.size() < 2 || argument[0] != '-') {
            const auto commands = CommandNames();
            // The first plain word settles the search. If it is no command the result is empty,
            // and later words are not tried, since they would be files.
            return std::find(commands.begin(), commands.end(), argument) != commands.end() ? argument : std::string();
        }
        const OptionRule* rule = nullptr;
        if (argument[1] == '-') {
            // "--sheet=csv" carries its value with it, so the rule stays null and the next word is
            // not skipped.
            if (argument.find('=') == std::string::npos) rule = FindLong(argument);
        } else if (argument.size() == 2) {
            rule = FindShort(argument[1]);
        }
        if (rule != nullptr && rule->takesValue) ++i;
    }
    return {};
}

// Splits the arguments into options and the rest; the first of the rest is
// the command. False with the error in `parsed`; a help or version request
// ends the reading at once.
bool ReadArguments(const std::vector<std::string>& arguments, ParsedCommandLine& parsed,
                   std::vector<GivenOption>& given, std::vector<std::string>& rest, bool& asked) {
    // Set by a bare "--". From then on every argument goes to the rest, even one that starts with
    // a dash, which lets a file name such as "-a.sdc" be given.
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" has size 1 and so counts as a file, the sign for standard input. An empty
        // argument lands here too.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            rest.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only reached by a word that no option has taken as its value: in "-o --help" the word
        // --help is the output's name. Reading goes from left to right, so an unknown option
        // before --help is still an error, while one after it is never looked at.
        if (argument == "--help" || argument == "-h" || argument == "--version" || argument == "-V") {
            parsed.options.command = argument == "--help" || argument == "-h" ? Command::help : Command::version;
            if (parsed.options.command == Command::help) parsed.options.helpFor = CommandBeside(arguments);
            asked = true;
            return true;
        }
        // Takes the next argument, whatever it looks like, so "--files-from -" and "--delimiter -"
        // work. It advances the loop's own index through the reference capture; without that the
        // value would be read again as a file or an option.
        const auto valueAfter = [&](const std::string& typed, std::string& value) {
            if (i + 1 >= arguments.size()) return Fail(parsed, typed + " needs a value");
            value = arguments[++i];
            return true;
        };
        if (argument[1] == '-') {
            const size_t equals = argument.find('=');
            // Cuts at the first "=", so a value may hold further ones. Without any, equals is npos
            // and substr gives the whole argument.
            const std::string name = argument.substr(0, equals);
            const OptionRule* rule = FindLong(name);
            if (rule == nullptr) return Fail(parsed, "unknown option " + name);
            GivenOption option{rule, name, {}};
            // "--bom=1" is refused because a flag has no value. "--output=" counts as a given but
            // empty value and does not take the next argument; ApplyOption judges it later.
            if (equals != std::string::npos) {
                if (!rule->takesValue) return Fail(parsed, name + " takes no value");
                option.value = argument.substr(equals + 1);
            } else if (rule->takesValue && !valueAfter(name, option.value)) {
                return false;
            }
            given.push_back(std::move(option));
            continue;
        }
        // Short options, grouped: -qj4, -j 4, -o out.csv, -oout.csv.
        for (size_t at = 1; at < argument.size(); ++at) {
            // Short options are reported by their own letter, so the message for "-qx" names "-x"
            // and not the whole group.
            const std::string typed = std::string("-") + argument[at];
            // Also works inside a group, as in "-qh". In "-oh" it is not reached, because -o has
            // already taken the h as its value.
            if (argument[at] == 'h' || argument[at] == 'V') {
                parsed.options.command = argument[at] == 'h' ? Command::help : Command::version;
                if (argument[at] == 'h') parsed.options.helpFor = CommandBeside(arguments);
                asked = true;
                return true;
            }
            const OptionRule* rule = FindShort(argument[at]);
            if (rule == nullptr) return Fail(parsed, "unknown option " + typed);
            GivenOption option{rule, typed, {}};
            if (rule->takesValue) {
                // What is left of the argument is the value, taken as it stands. For "-qj4", at =
                // 1 stores -q as a flag, at = 2 finds j and takes "4". For "-qj 4" nothing is left
                // after j, so the next argument is used.
                if (at + 1 < argument.size()) {
                    option.value = argument.substr(at + 1);
                } else if (!valueAfter(typed, option.value)) {
                    return false;
                }
                given.push_back(std::move(option));
                // The value has used up the argument; going on would read its characters as
                // options.
                break;
            }
            given.push_back(std::move(option));
        }
    }
    return true;
}

}  // namespace

// On success ok is true and the options are complete for the command; otherwise ok is false and
// error holds the message, and the options may be only partly filled. Nothing is printed here.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    std::vector<GivenOption> given;
    std::vector<std::string> rest;
    bool asked = false;  // for the help or the version, whatever else is there
    // ReadArguments has recorded the error already. The same holds for ApplyOption and CheckFiles
    // further down.
    if (!ReadArguments(arguments, parsed, given, rest, asked)) return parsed;
    Options& options = parsed.options;
    if (asked) {
        parsed.ok = true;
        return parsed;
    }
    if (rest.empty()) {
        Fail(parsed, "no command given");
        return parsed;
    }
    // Formats are looked up first, so a format that bore the name of another command would hide
    // it. AllowedFor and CommandName rely on format being set together with Command::format.
    if (const OutputFormat* format = FindOutputFormat(rest.front())) {
        options.command = Command::format;
        options.format = format;
    } else if (const auto command = kOtherCommands.find(rest.front()); command != kOtherCommands.end()) {
        options.command = command->second;
    } else {
        Fail(parsed, "unknown command '" + rest.front() + "'");
        return parsed;
    }
    // As a plain word, help or version returns before the options are checked, so options given
    // with it have no effect, provided ReadArguments could read them.
    if (options.command == Command::help || options.command == Command::version) {
        // `sdcfilter help csv`: that command's help.
        if (options.command == Command::help && rest.size() > 1) {
            const auto commands = CommandNames();
            // An unknown name is an error here, whereas "--help" beside an unknown word just
            // leaves helpFor empty.
            if (std::find(commands.begin(), commands.end(), rest[1]) == commands.end()) {
                Fail(parsed, "no command '" + rest[1] + "' to give the help of");
                return parsed;
            }
            options.helpFor = rest[1];
        }
        parsed.ok = true;
        return parsed;
    }
    // The first word of the rest was the command; the others are files, in the order typed.
    options.files.assign(rest.begin() + 1, rest.end());
    // Options are applied in the order typed, so the first one that fails decides the message. The
    // message uses the typed form, "-o" or "--output", to match what the user wrote.
    for (const GivenOption& option : given) {
        if (!AllowedFor(*option.rule, options)) {
            Fail(parsed, option.typed + " does not go with " + CommandName(options));
            return parsed;
        }
        if (!ApplyOption(parsed, *option.rule, option.value)) return parsed;
    }
    if (!CheckFiles(parsed)) return parsed;
    parsed.ok = true;
    return parsed;
}

// The table's options plus the two that ReadArguments answers itself and that therefore have no
// row.
std::vector<OptionName> KnownOptions() {
    std::vector<OptionName> names;
    for (const OptionRule& rule : OptionTable()) names.push_back({rule.name, rule.shortName, rule.takesValue});
    names.push_back({"--help", 'h', false});
    names.push_back({"--version", 'V', false});
    return names;
}

// The words help can be asked for. The names after the formats are listed by hand and have to
// match kOtherCommands: one missing here would run as a command, yet "help" would reject it.
std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const OutputFormat& format : OutputFormats()) names.emplace_back(format.name);
    for (const char* name : {"info", "events", "convert", "help", "version"}) names.emplace_back(name);
    return names;
}

// With Command::format the name is the format's own, such as "csv", so options.format must not be
// null.
std::string CommandName(const Options& options) {
    switch (options.command) {
        case Command::format: return std::string(options.format->name);
        case Command::info: return "info";
        case Command::events: return "events";
        case Command::convert: return "convert";
        case Command::help: return "help";
        case Command::version: return "version";
    }
    return "";
}

namespace {

// The column where the help text begins, counted from 0 and including the indent of two.
constexpr size_t kUsageColumn = 30;

// "  SYNOPSIS   first line of the help", the help's further lines under its first.
void AppendUsageEntry(std::string& usage, const std::string& synopsis, std::string_view help) {
    usage += "  " + synopsis;
    // Pads up to the column if at least one space fits. "-h, --help" has 10 characters, so 30 - 2
    // - 10 = 18 spaces follow. From 28 characters on, the help starts on a line of its own; the
    // test also keeps the unsigned subtraction from going below zero.
    if (synopsis.size() + 2 < kUsageColumn) {
        usage.append(kUsageColumn - 2 - synopsis.size(), ' ');
    } else {
        usage += "\n" + std::string(kUsageColumn, ' ');
    }
    // Copies the help line by line and indents each one after the first. On the last line end is
    // npos, and substr cuts the oversized length at the end of the text. The entry always ends
    // with a newline, even if the help is empty.
    for (size_t start = 0;;) {
        const size_t end = help.find('\n', start);
        usage += help.substr(start, end - start);
        usage += '\n';
        if (end == std::string_view::npos) break;
        usage.append(kUsageColumn, ' ');
        start = end + 1;
    }
}

// "one file per sheet (csv) or per document (json, text)"
std::string FilesPerText() {
    std::string perSheet;
    std::string perDocument;
    for (const OutputFormat& format : OutputFormats()) {
        // Chooses which of the two lists the name is added to; the reference lets one line serve
        // both.
        std::string& names = format.filesPer == FilesPer::sheet ? perSheet : perDocument;
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    std::string text = "one file";
    if (!perSheet.empty()) text += " per sheet (" + perSheet + ")";
    // The line break goes in only if both kinds exist. AppendUsageEntry then indents the second
    // line like any other help line.
    if (!perSheet.empty() && !perDocument.empty()) text += "\nor";
    if (!perDocument.empty()) text += " per document (" + perDocument + ")";
    return text;
}

// Each command's synopsis after "sdcfilter " and what it does.
struct CommandEntry {
    std::string name;
    std::string synopsis;
    std::string help;
};

// Leaves out help and version, which have no help of their own: CommandUsageText finds no entry
// for them and gives the general text. The entries are built anew on each call because they name
// the formats at hand.
std::vector<CommandEntry> CommandEntries() {
    std::vector<CommandEntry> entries;
    for (const OutputFormat& format : OutputFormats()) {
        // A format that is not available stays in the list with a note, in keeping with
        // CheckFiles, which knows it by name and refuses it.
        entries.push_back({std::string(format.name), std::string(format.name) + " " + std::string(format.synopsis),
                           std::string(format.help) + (format.available ? "" : "\n(not available in this build)")});
    }
    entries.push_back({"info", "info FILE | info --json FILE...",
                       "file type, properties, versions, and each sheet's name and used range;\n"
                       "with --json one JSON object per document per line"});
    entries.push_back({"events", "events FILE [--stop-every N]",
                       "every output routine call of the filter, one a line; lines\n"
                       "starting with \"-- \" name the entry point that was called;\n"
                       "--stop-every N ends a chunk after every N-th cell"});
    // The synopsis holds its own line breaks and indents, as AppendUsageEntry breaks and indents
    // only the help. Its length also puts the help on a new line.
    entries.push_back(
        {"convert",
         "convert --to " + FormatNames("|") + " (--output-dir DIR | " + LinesFormats() +
             ") [--jobs N]\n          [--files-from LIST [--null]] [--force] [--skip-existing] [--manifest FILE]\n"
             "          [--recursive] [--include GLOB] [--exclude GLOB] [--dry-run] [--timeout SECONDS] FILE...",
         "many documents at once, N in parallel: " + FilesPerText() +
             " in DIR; existing files are kept\n"
             "unless --force; --files-from reads paths one a line (- for\n"
             "standard input), with --null (-0) ended by NUL bytes instead; " +
             LinesFormats() +
             " without DIR writes JSON Lines\n"
             "to standard output, one object per sheet with its document's path;\n"
             "--skip-existing skips documents whose outputs are all there;\n"
             "--manifest appends one JSON line per document to FILE;\n"
             "--recursive walks directories for *.sdc files (and --include GLOB),\n"
             "their outputs in the same folders below DIR; --exclude GLOB leaves out\n"
             "names and paths; --dry-run only says what would be written where;\n"
             "--timeout gives up on a document after SECONDS (default 3600)"});
    return entries;
}

}  // namespace

std::string CommandUsageText(const std::string& command) {
    // Has to stay alive while entry is in use, since entry points into it.
    const auto entries = CommandEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const CommandEntry& candidate) { return candidate.name == command; });
    // Covers an empty name, an unknown one, and help and version.
    if (entry == entries.end()) return UsageText();
    std::string usage = "Usage: sdcfilter " + entry->synopsis + "\n\n";
    for (size_t start = 0;;) {
        const size_t end = entry->help.find('\n', start);
        usage += entry->help.substr(start, end - start);
        if (end == std::string::npos) break;
        usage += '\n';
        start = end + 1;
    }
    usage += "\n\nOptions:\n";
    // A stand-alone Options with just the command and format set, which is all that AllowedFor
    // reads.
    Options options;
    options.command = Command::format;
    if (const OutputFormat* format = FindOutputFormat(command)) {
        options.format = format;
    } else {
        // at() finds the name: an entry that is no format can only be info, events or convert, and
        // all three are in the map.
        options.command = kOtherCommands.at(command);
    }
    for (const OptionRule& rule : OptionTable()) {
        if (!AllowedFor(rule, options)) continue;
        const std::string_view help = rule.help;
        // "N|NAME  the sheet": the value's form goes beside the option's name.
        const size_t gap = rule.takesValue ? help.find("  ") : std::string_view::npos;
        // Four blanks take the place of "-s, ", so the long names line up whether or not there is
        // a short form.
        std::string synopsis = rule.shortName != 0 ? std::string("-") + rule.shortName + ", " : "    ";
        synopsis += std::string(rule.name);
        // "--sheet" with the help "N|NAME  the sheet ..." becomes "-s, --sheet N|NAME", and the
        // description starts two characters after the gap.
        if (gap != std::string_view::npos) synopsis += " " + std::string(help.substr(0, gap));
        AppendUsageEntry(usage, synopsis, gap != std::string_view::npos ? help.substr(gap + 2) : help);
    }
    // Added by hand, as the table has no row for it.
    AppendUsageEntry(usage, "-h, --help", "this help; sdcfilter --help for every command");
    return usage;
}

// The command list comes from CommandEntries and the format names from FormatNames, but the option
// sections, defaults and exit statuses are plain text. A change to any of those has to be made
// here as well.
std::string UsageText() {
    std::string usage = R"(Usage: sdcfilter COMMAND [OPTIONS] FILE...

Reads StarOffice Calc documents (.sdc compound files).

Commands:
)";
    for (const CommandEntry& entry : CommandEntries()) AppendUsageEntry(usage, entry.synopsis, entry.help);
    // The raw text is split so that the format names can be put between the parentheses. A closing
    // parenthesis followed by a double quote ends such a literal, so the text itself can't contain
    // that pair.
    usage += R"(
FILE may be - for standard input (a document of up to 1 GiB). Options may
stand before or after the command.

Options of the commands of one document ()" +
             FormatNames(", ") + R"(, info, events):
  -o, --output FILE           write to FILE instead of standard output; FILE appears
                              only once it is complete, and replaces a file there

Choosing sheets (every output format, info, convert):
  -s, --sheet N|NAME          the sheet numbered N (from 1) or named NAME; repeatable,
                              the sheets then come in the document's order (csv: one)
  -n, --sheet-name NAME       the sheet named NAME, even a name that is a number

CSV dialect (csv, convert --to csv):
  -d, --delimiter C           the field delimiter: one character, or tab (default ,)
  --quote minimal|all         quote the fields that need it (default), or every field
                              that holds a value
  --eol crlf|lf               how records end (default crlf)
  --bom                       start with the UTF-8 byte order mark
  --escape-formulas           a text starting with = + - @, a tab or a CR gets a
                              leading ' (for spreadsheet programs; numbers never do)

Options of convert:
  -j, --jobs N                documents converted at once (default: one per processor, up to 8)
  -q, --quiet                 no progress line and no summary; only the failures
  -v, --verbose               a line for every document, converted or not, and for
                              every link to a document that --recursive passes by
  --exclude GLOB              leave out documents whose name or path matches GLOB,
                              and folders whose name matches it (repeatable)
  --dry-run                   say which files would be written where; write nothing
  --progress, --no-progress   a progress line every 10 seconds (the default when
                              standard error is no terminal), or none

Options for every command:
  --encoding NAME             single-byte character set of the documents' texts
                              (default Windows-1252)
  --dates iso|serial          date and time cells as ISO text (default) or as day numbers
  --buffer-kb N               the filter's read buffer in kilobytes
  --positions 32|64           which tell/seek methods the filter is asked to use (default 64)
  --max-cells N               give up on a document with more than N cells (default 67108864)
  --max-output MB             give up on a document giving more than MB megabytes (default 8192)
  --max-memory MB             megabytes of sheet text the documents read at once may hold,
                              shared evenly (default 4096)
  -h, --help, -V, --version

Exit status: 0 success, 1 usage, 2 file missing, unreadable, not a regular file or not a
compound file, 3 not a StarOffice Calc document, 4 no sheet with cell data, 5 password-protected,
6 the output could not be written, 7 damaged (converted as far as readable), 8 a limit reached,
9 the conversion failed (memory exhausted), 130/143 interrupted by SIGINT/SIGTERM.
convert and info --json exit with the status of the first document that failed.
)";
    return usage;
}

}  // namespace sdctool
