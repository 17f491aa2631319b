// `sdcfilter search INDEX QUERY`: the cells the query finds, a line each (or
// JSON Lines), their number, or the documents they lie in; and `--status`,
// what the index holds.
#include "index_command.h"

#include "archive/message_text.h"
#include "charset/text_decoder.h"
#include "index/index_schema.h"
#include "index/index_search.h"
#include "index/search_json.h"
#include "index/search_query.h"
#include "render/json_renderer.h"

#include <sys/stat.h>

#include <iostream>

namespace sdctool {
namespace {

// grep's habit: hits, none, trouble.
constexpr int kSearchFound = 0;
constexpr int kSearchNothing = 1;
// Trouble returns this for wrong arguments, an index that cannot be read and a query that fails
// alike; only the message on standard error tells them apart.
constexpr int kSearchError = 2;

// What the arguments asked for. status wins over a query, count and documents exclude each other,
// and json changes only the form of the output. page applies to hits and to documents, not to
// count.
struct SearchOptions {
    std::string index;
    std::string query;
    bool json = false;
    bool count = false;
    bool documents = false;
    bool status = false;
    bool substring = false;
    sdchost::SearchPage page;
};

// Takes digits alone, because std::stoull would also accept a sign or leading blanks. The limit of
// 18 digits keeps it from throwing: 999999999999999999 still fits in 64 bits. On failure value is
// left as it was.
bool ParseNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

// Sorts the arguments into options and positional words; the first word is the index and the rest,
// joined by spaces, are the query. Reading starts at 1 because argument 0 is the command itself.
// For example, "search idx -- -x y" gives the index idx and the query "-x y".
bool ParseSearchOptions(const std::vector<std::string>& arguments, SearchOptions& options, std::string& error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is too short to be an option and counts as a word, as does everything after
        // "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--count") {
            options.count = true;
        } else if (argument == "--documents") {
            options.documents = true;
        } else if (argument == "--status") {
            options.status = true;
        } else if (argument == "--substring") {
            options.substring = true;
        } else if (argument == "--limit" || argument == "--offset" || argument == "--context") {
            uint64_t value = 0;
            // The value must be an argument of its own; "--limit=5" matches none of the names and
            // ends in the unknown option below.
            if (i + 1 >= arguments.size() || !ParseNumber(arguments[i + 1], value)) {
                error = argument + " takes a whole number";
                return false;
            }
            ++i;
            if (argument == "--limit") options.page.limit = value;
            if (argument == "--offset") options.page.offset = value;
            // The cap is applied in 64 bits, before the cast. Narrowed first, 4294967297 would
            // become 1; this way it becomes 1000.
            if (argument == "--context") options.page.context = static_cast<uint32_t>(std::min<uint64_t>(value, 1000));
        } else {
            error = "search does not know the option " + QuotedName(argument) +
                    " (a query word that starts with - goes after --)";
            return false;
        }
    }
    if (positional.empty()) {
        error = "search needs the index and a query: sdcfilter search INDEX QUERY";
        return false;
    }
    options.index = positional.front();
    for (size_t i = 1; i < positional.size(); ++i) {
        // The space is added only once the query has text, so it never starts with a separator.
        if (!options.query.empty()) options.query.push_back(' ');
        options.query += positional[i];
    }
    // --status asks about the index itself and so needs no query; one given with it is not looked
    // at by RunSearch.
    if (!options.status && options.query.empty()) {
        error = "search needs a query after " + QuotedName(options.index);
        return false;
    }
    if (options.count && options.documents) {
        error = "--count and --documents: give one of them";
        return false;
    }
    return true;
}

// A field of a hit's line: tabs, line ends and backslashes written as \t,
// \n, \r and \\, other control characters as \xHH, so that a hit stays one
// line of tab-separated fields and a document's text never reaches a
// terminal as an escape sequence.
void AppendField(std::string& line, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 on are negative: they would pass the test for
        // control characters and give a negative index into kHex. As unsigned values the bytes of
        // a UTF-8 character stay unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\\': line += "\\\\"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                // The high half of the byte comes first: 0x1B gives 1 and 11, written as \x1b.
                line += "\\x";
                line.push_back(kHex[byte >> 4]);
                line.push_back(kHex[byte & 15]);
            } else {
                line.push_back(c);
            }
        }
    }
}

// Writes six fields: path, address, sheet number, text, column label and row label. A missing
// label leaves its field empty, so the later ones keep their places. Nearby cells follow on lines
// of their own that start with a tab, which sets them apart from the line of a hit.
std::string HitLine(const sdchost::SearchHit& hit) {
    std::string line;
    AppendField(line, hit.path);
    line.push_back('\t');
    AppendField(line, hit.address);
    line += '\t' + std::to_string(hit.sheetNumber) + '\t';
    AppendField(line, hit.text);
    line.push_back('\t');
    AppendField(line, hit.columnLabel.value_or(""));
    line.push_back('\t');
    AppendField(line, hit.rowLabel.value_or(""));
    line.push_back('\n');
    for (const sdchost::NearbyCell& nearby : hit.context) {
        line += '\t' + nearby.address + '\t';
        AppendField(line, nearby.text);
        line.push_back('\n');
    }
    return line;
}

// AppendHitMembers adds the members without the braces, which are put round them here; the line
// end makes the output JSON Lines.
std::string HitJson(const sdchost::SearchHit& hit) {
    std::string out = "{";
    sdchost::AppendHitMembers(out, hit);
    out += "}\n";
    return out;
}

int Trouble(const std::string& message) {
    std::cerr << "sdcfilter: " << message << '\n';
    return kSearchError;
}

// Returns kSearchFound whenever the status could be read, even for an index that holds no
// documents. The JSON form is printed just as IndexStatusJson gives it.
int WriteStatus(sdchost::Database& database, const SearchOptions& options) {
    sdchost::IndexStatus status;
    std::string error;
    if (!sdchost::ReadIndexStatus(database, status, error)) return Trouble(QuotedName(options.index) + ": " + error);
    std::string out;
    if (options.json) {
        out = sdchost::IndexStatusJson(status);
    } else {
        out = "Documents: " + std::to_string(status.documents) + "\nSheets: " + std::to_string(status.sheets) +
              "\nCells: " + std::to_string(status.cells) + "\nUpdated: " +
              // A first run that was interrupted has finished no update.
              (status.updatedAt.empty() ? std::string("not yet finished once")
                                        : status.updatedAt + " by sdcfilter " + status.toolVersion) +
              "\n";
        if (!status.valueIndex) {
            out +=
                "Value index: not built yet (value: and date: read every cell until the next `sdcfilter index` "
                "run builds it)\n";
        }
        if (!status.notWhole.empty()) {
            out += "Not indexed whole: " + std::to_string(status.notWhole.size()) + "\n";
            for (const sdchost::IndexedDocumentState& state : status.notWhole) {
                out += "  " + state.statusName + "\t";
                AppendField(out, state.path);
                out += "\t";
                AppendField(out, state.message);
                out += "\n";
            }
        }
    }
    std::cout << out;
    return kSearchFound;
}

}  // namespace

int RunSearch(const std::vector<std::string>& arguments) {
    SearchOptions options;
    std::string error;
    if (!ParseSearchOptions(arguments, options, error)) {
        return Trouble(error + "\nTry 'sdcfilter --help'.");
    }
    // Opened for queries only: a search never makes a file, nor changes one.
    struct stat info {};
    // stat follows symbolic links, so a link to an index is accepted while a folder or a device is
    // refused. The test comes before Open so that a wrong path gets a message that tells how to
    // make an index.
    if (::stat(options.index.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Trouble(QuotedName(options.index) + ": no index there (sdcfilter index INDEX DIR makes one)");
    }
    auto database = sdchost::Database::Open(options.index, sdchost::OpenMode::queryOnly, error);
    // The order matters: CheckIndex dereferences the database, which is null when Open failed.
    // Both leave their reason in the same error string.
    if (!database || !sdchost::CheckIndex(*database, error)) {
        return Trouble(QuotedName(options.index) + ": cannot read it as an index (" + error + ")");
    }
    // Has to come before the query is parsed, since the query may be empty with --status.
    if (options.status) return WriteStatus(*database, options);
    sdchost::ParsedQuery parsed = sdchost::ParseQuery(options.query);
    if (!parsed.ok) return Trouble("the query: " + parsed.error);
    // Set after parsing, because ParseQuery sees only the text of the query and not the options.
    parsed.query.substring = options.substring;
    if (options.substring && !sdchost::HasSubstringIndex(*database)) {
        return Trouble(QuotedName(options.index) +
                       ": it has no substring index (sdcfilter index --substring INDEX ... adds one)");
    }
    sdchost::SearchFailure failure;
    // Output is gathered here and printed at the end, so a query that fails leaves standard output
    // empty.
    std::string out;
    bool found = false;
    if (options.count) {
        const uint64_t hits = sdchost::CountHits(*database, parsed.query, failure);
        // The failure is tested before the number is used; otherwise a failed query could pass for
        // one without hits.
        if (failure.failed) return Trouble("the query: " + failure.message);
        out = options.json ? "{\"hits\":" + std::to_string(hits) + "}\n" : std::to_string(hits) + "\n";
        found = hits > 0;
    } else if (options.documents) {
        const auto documents = sdchost::HitsPerDocument(*database, parsed.query, options.page, failure);
        if (failure.failed) return Trouble("the query: " + failure.message);
        for (const sdchost::DocumentHits& document : documents) {
            if (options.json) {
                out += "{\"path\":";
                sdchost::AppendJsonString(out, sdchost::ValidUtf8(document.path));
                out += ",\"hits\":" + std::to_string(document.hits) + "}\n";
            } else {
                AppendField(out, document.path);
                out += '\t' + std::to_string(document.hits) + '\n';
            }
        }
        found = !documents.empty();
    } else {
        const auto hits = sdchost::Search(*database, parsed.query, options.page, failure);
        if (failure.failed) return Trouble("the query: " + failure.message);
        for (const sdchost::SearchHit& hit : hits) out += options.json ? HitJson(hit) : HitLine(hit);
        // Speaks of the page that was fetched: an --offset past the last hit gives an empty page
        // and so kSearchNothing, while --count looks at the hits as a whole.
        found = !hits.empty();
    }
    std::cout << out;
    return found ? kSearchFound : kSearchNothing;
}

}  // namespace sdctool
