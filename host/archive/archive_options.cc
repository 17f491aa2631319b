/*
 * Turns an option's name and its text value into a change of ArchiveSettings, by way of a constant
 * table whose rows pair a name with a setter function. ApplyArchiveOption finds the row, settles
 * whether a value may be there and calls the setter, which either stores the value or leaves the
 * reason in `wrong`. Most setters are templates over the field they write, so one body serves
 * several rows. The two CheckRun functions compare fields that separate options set, so they
 * belong after the last option is applied.
 */
#include "archive/archive_options.h"

#include "archive/output_formats.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace sdctool {
namespace {

using sdchost::CsvDialect;
using sdchost::DateStyle;
using sdchost::PositionMethods;

// The largest limit taken: beyond any document, and small enough that a limit
// in megabytes still counts its bytes in 64 bits.
constexpr uint64_t kMaxLimit = uint64_t{1} << 40;

// Takes the whole text as one decimal number within the bounds, both included, and writes `value`
// only on success, so a caller may pass a settings field directly.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, Number lowest, Number highest) {
    Number parsed{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Text too large for the type comes back as an error in `ec` instead of wrapping round, and so
    // does empty text. With "12x" the parse succeeds but stops at the x, which the pointer
    // comparison catches.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    if (parsed < lowest || parsed > highest) return false;
    value = parsed;
    return true;
}

// The constant false lets a setter store its reason and fail in a single return statement.
bool Refuse(std::string& wrong, std::string reason) {
    wrong = std::move(reason);
    return false;
}

std::string Quoted(std::string_view value) { return "'" + std::string(value) + "'"; }

// The field is a template argument because the table holds plain function pointers, which could
// not carry a captured field. The value goes unnamed: ApplyArchiveOption has already turned away a
// value given to a switch.
template <bool ArchiveSettings::*kField>
bool Switch(ArchiveSettings& settings, std::string_view, std::string&) {
    settings.*kField = true;
    return true;
}

template <bool CsvDialect::*kField>
bool DialectSwitch(ArchiveSettings& settings, std::string_view, std::string&) {
    settings.csv.*kField = true;
    return true;
}

template <std::optional<uint64_t> ArchiveSettings::*kField>
bool Limit(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    uint64_t number = 0;
    // Zero is refused, so leaving the option out is the way to get the default. At the top of the
    // range, 2^40 megabytes of 2^20 bytes make 2^60 bytes.
    if (!ParseNumber<uint64_t>(value, number, 1, kMaxLimit))
        return Refuse(wrong, "needs a positive number, not " + Quoted(value));
    settings.*kField = number;
    return true;
}

// The words of a text option that is given empty.
constexpr char kNeedsDirectory[] = "needs a directory";
// These are named arrays because a string literal cannot be a template argument, while the address
// of an array at namespace scope can.
constexpr char kNeedsFile[] = "needs a file";
constexpr char kNeedsFileNames[] = "needs a pattern of file names";
constexpr char kNeedsNamesOrPaths[] = "needs a pattern of names or paths";
// Whether the character set is known, the decoder says when it is made.
constexpr char kNeedsCharacterSet[] = "needs a character set name";

// The field's type picks the overload: a string or an optional is replaced, so the last use of the
// option counts, while a vector grows, so two uses of --include keep both patterns.
void Keep(std::string& field, std::string_view value) { field = value; }
void Keep(std::optional<std::string>& field, std::string_view value) { field = std::string(value); }
void Keep(std::vector<std::string>& field, std::string_view value) { field.emplace_back(value); }  // repeatable

// Any text but none.
template <auto kField, const char* kNeeds>
bool Text(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    if (value.empty()) return Refuse(wrong, kNeeds);
    Keep(settings.*kField, value);
    return true;
}

// Either switch gives the optional a value, so the default that depends on standard error no
// longer applies; of the two, the one given last holds.
template <bool kAsked>
bool Progress(ArchiveSettings& settings, std::string_view, std::string&) {
    settings.progress = kAsked;
    return true;
}

template <bool kByName>
bool Sheet(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    if (value.empty()) return Refuse(wrong, kByName ? "needs a sheet name" : "needs a sheet number or name");
    // The list gathers each pick while the single fields follow the last one: --sheet 2 and then
    // --sheet-name 2024 leave two picks, with `sheet` at "2024" and `sheetByName` true.
    settings.sheets.push_back({std::string(value), kByName});
    settings.sheet = std::string(value);
    settings.sheetByName = kByName;
    return true;
}

// One of two words, which sets a field one way or the other.
using SetChoice = void (*)(ArchiveSettings& settings, bool second);

template <const char* kFirst, const char* kSecond, SetChoice kSet>
bool Choice(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    // The string_view on the left makes this a comparison of characters, not of addresses, and an
    // exact one: "ISO" is refused where "iso" is taken.
    if (value != kFirst && value != kSecond)
        return Refuse(wrong, std::string("takes ") + kFirst + " or " + kSecond + ", not " + Quoted(value));
    kSet(settings, value == kSecond);
    return true;
}

constexpr char kMinimal[] = "minimal";
constexpr char kAll[] = "all";
// True stands for the second word of the table's Choice row. Swapping the two words there without
// changing the setter would reverse what the option does.
void QuoteAll(ArchiveSettings& settings, bool all) { settings.csv.quoteAll = all; }
constexpr char kCrLf[] = "crlf";
constexpr char kLf[] = "lf";
void LineFeedOnly(ArchiveSettings& settings, bool lf) { settings.csv.lineFeedOnly = lf; }
constexpr char kIso[] = "iso";
constexpr char kSerial[] = "serial";
void Dates(ArchiveSettings& settings, bool serial) { settings.dates = serial ? DateStyle::serial : DateStyle::iso; }
constexpr char k32[] = "32";
constexpr char k64[] = "64";
void Positions(ArchiveSettings& settings, bool bits64) {
    settings.positions = bits64 ? PositionMethods::bits64 : PositionMethods::bits32;
}

bool Delimiter(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    // The second form is two characters, a backslash and a t, as they arrive when the shell has
    // not expanded them.
    if (value == "tab" || value == "\\t") {
        settings.csv.delimiter = '\t';
        return true;
    }
    // The size is tested first because an empty value has no first character to read. Size counts
    // bytes, so a character that UTF-8 writes in two is refused as well.
    if (value.size() != 1 || !CsvDialect::AllowedDelimiter(value[0])) {
        const std::string_view allowed =
            "takes one character (not a letter, digit, space, quote, '.', '+', '-' or ':') or tab, not ";
        return Refuse(wrong, std::string(allowed) + Quoted(value));
    }
    settings.csv.delimiter = value[0];
    return true;
}

bool To(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    // CSV, Csv and csv alike: the format's name is no case-sensitive word.
    std::string lower(value);
    // Only A to Z are shifted, 'C' (67) to 'c' (99), so the result does not depend on the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // Assigned before the test, so an unknown name leaves `to` null even after an earlier valid
    // --to.
    settings.to = FindOutputFormat(lower);
    if (settings.to == nullptr) return Refuse(wrong, "takes " + FormatNames() + ", not " + Quoted(value));
    return true;
}

// Zero is refused here because in the settings it means that the run chooses the number itself.
bool Jobs(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    if (!ParseNumber<unsigned>(value, settings.jobs, 1, kMaxJobs))
        return Refuse(wrong, "needs a number from 1 to " + std::to_string(kMaxJobs) + ", not " + Quoted(value));
    return true;
}

bool BufferKilobytes(ArchiveSettings& settings, std::string_view value, std::string& wrong) {
    // Parsed into a local first, since the field is an optional and ParseNumber needs a plain
    // number to fill.
    uint32_t kilobytes = 0;
    if (!ParseNumber<uint32_t>(value, kilobytes, 1, kMaxBufferKilobytes)) {
        return Refuse(wrong,
                      "needs a number from 1 to " + std::to_string(kMaxBufferKilobytes) + ", not " + Quoted(value));
    }
    settings.bufferKilobytes = kilobytes;
    return true;
}

// The options of a run over many documents, then those of how every
// document is read; the formats' own options first, as the formats name them.
constexpr std::array kArchiveOptions = {
    ArchiveOption{"--sheet", true, Sheet<false>},
    ArchiveOption{"--sheet-name", true, Sheet<true>},
    ArchiveOption{"--lines", false, Switch<&ArchiveSettings::lines>},
    ArchiveOption{"--delimiter", true, Delimiter},
    ArchiveOption{"--quote", true, Choice<kMinimal, kAll, QuoteAll>},
    ArchiveOption{"--eol", true, Choice<kCrLf, kLf, LineFeedOnly>},
    ArchiveOption{"--bom", false, DialectSwitch<&CsvDialect::byteOrderMark>},
    ArchiveOption{"--escape-formulas", false, DialectSwitch<&CsvDialect::escapeFormulas>},
    ArchiveOption{"--to", true, To},
    ArchiveOption{"--output-dir", true, Text<&ArchiveSettings::outputDir, kNeedsDirectory>},
    ArchiveOption{"--jobs", true, Jobs},
    ArchiveOption{"--force", false, Switch<&ArchiveSettings::force>},
    ArchiveOption{"--quiet", false, Switch<&ArchiveSettings::quiet>},
    ArchiveOption{"--verbose", false, Switch<&ArchiveSettings::verbose>},
    ArchiveOption{"--skip-existing", false, Switch<&ArchiveSettings::skipExisting>},
    ArchiveOption{"--manifest", true, Text<&ArchiveSettings::manifest, kNeedsFile>},
    ArchiveOption{"--recursive", false, Switch<&ArchiveSettings::recursive>},
    ArchiveOption{"--include", true, Text<&ArchiveSettings::include, kNeedsFileNames>},
    ArchiveOption{"--exclude", true, Text<&ArchiveSettings::exclude, kNeedsNamesOrPaths>},
    ArchiveOption{"--dry-run", false, Switch<&ArchiveSettings::dryRun>},
    ArchiveOption{"--progress", false, Progress<true>},
    ArchiveOption{"--no-progress", false, Progress<false>},
    ArchiveOption{"--timeout", true, Limit<&ArchiveSettings::timeoutSeconds>},
    ArchiveOption{"--max-cells", true, Limit<&ArchiveSettings::maxCells>},
    ArchiveOption{"--max-output", true, Limit<&ArchiveSettings::maxOutputMegabytes>},
    ArchiveOption{"--max-memory", true, Limit<&ArchiveSettings::maxMemoryMegabytes>},
    ArchiveOption{"--encoding", true, Text<&ArchiveSettings::encoding, kNeedsCharacterSet>},
    ArchiveOption{"--dates", true, Choice<kIso, kSerial, Dates>},
    ArchiveOption{"--buffer-kb", true, BufferKilobytes},
    ArchiveOption{"--positions", true, Choice<k32, k64, Positions>},
};

// An option one of the formats names as its own.
bool IsFormatOption(std::string_view option) {
    // Asked of the formats' table, so that no second list of their options has to be kept in step
    // here.
    const auto formats = OutputFormats();
    return std::any_of(formats.begin(), formats.end(), [&](const OutputFormat& format) {
        return format.TakesOption(option) || format.TakesBatchOption(option);
    });
}

// "--to json only", naming the formats whose run takes the option.
std::string FormatsTaking(std::string_view option) {
    std::string names;
    for (const OutputFormat& format : OutputFormats()) {
        if (!format.TakesBatchOption(option)) continue;
        // The first name brings "--to " and the later ones a comma: were csv and json to take the
        // option, the result would be "--to csv, json only".
        names += (names.empty() ? "--to " : ", ") + std::string(format.name);
    }
    return names + " only";
}

}  // namespace

std::span<const ArchiveOption> ArchiveOptions() { return kArchiveOptions; }

// Matches the full name, dashes included. The pointer leads into the constant table, so it stays
// valid for the whole program and is not the caller's to free.
const ArchiveOption* FindArchiveOption(std::string_view name) {
    for (const ArchiveOption& option : kArchiveOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

std::string ApplyArchiveOption(ArchiveSettings& settings, std::string_view name,
                               std::optional<std::string_view> value) {
    const ArchiveOption* option = FindArchiveOption(name);
    const std::string named(name);
    if (option == nullptr) return "unknown option " + named;
    // A missing value and an empty one differ: --output-dir with "" passes here and is refused by
    // its setter with "needs a directory".
    if (option->takesValue && !value) return named + " needs a value";
    if (!option->takesValue && value) return named + " takes no value";
    // An option given twice is listed twice, which merely repeats its check in CheckRunFormat.
    if (IsFormatOption(name)) settings.formatOptions.push_back(named);
    std::string wrong;
    if (!option->set(settings, value.value_or(std::string_view()), wrong)) return named + " " + wrong;
    return {};
}

std::string CheckRunReporting(const ArchiveSettings& settings) {
    // A switch sets its field and none clears it, so the order in which the two were given makes
    // no difference.
    if (settings.quiet && settings.verbose) return "--quiet and --verbose exclude each other";
    return {};
}

std::string CheckRunFormat(const ArchiveSettings& settings) {
    // This must come first, as the lines below read through the pointer.
    if (settings.to == nullptr) return {};
    if (!settings.to->available) return "--to " + std::string(settings.to->name) + " is not available in this build";
    for (const std::string& option : settings.formatOptions) {
        // The first option that does not fit, in the order given, is the one reported: --lines
        // with a format that does not take it is answered by "--lines goes with" and the formats
        // that do.
        if (!settings.to->TakesBatchOption(option)) return option + " goes with " + FormatsTaking(option);
    }
    return {};
}

}  // namespace sdctool
