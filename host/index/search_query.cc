/*
 * Turns the text of a search into words for FTS5 and lists of filters. ParseQuery lets Pieces
 * split the text, takes a piece with a known name before its first colon as a filter, and joins
 * the other pieces into the words. AddFilter converts a filter's value and appends it to the list
 * for its name, with BoundsOf reading the ranges of numbers and dates. The first filter that
 * cannot be read ends the parse with its error, and ok stays false.
 */
#include "index/search_query.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sdchost {
namespace {

// Names match whole and in lower case only. AddFilter takes whatever it does not test for by name
// as a kind, so a name added here needs its own branch there.
constexpr std::array<std::string_view, 7> kFilterNames = {"value", "date", "sheet", "path", "author", "title", "kind"};
constexpr std::string_view kRangeSeparator = "..";

// The query split at blanks outside double quotes, each piece as written.
std::vector<std::string_view> Pieces(std::string_view text) {
    // The pieces are views into the caller's text and are valid only as long as it is.
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        // Blanks at the end of the text stop here; without this an empty piece would be added.
        if (at == text.size()) break;
        const size_t start = at;
        bool quoted = false;
        while (at < text.size() && (quoted || (text[at] != ' ' && text[at] != '\t' && text[at] != '\n'))) {
            // A quote counts anywhere in a piece, so sheet:"My sheet" stays whole. A doubled quote
            // switches twice and changes nothing, and an unclosed one runs to the end of the text.
            if (text[at] == '"') quoted = !quoted;
            ++at;
        }
        pieces.push_back(text.substr(start, at - start));
    }
    return pieces;
}

// A filter's value without the double quotes around it ("My sheet").
std::string Unquoted(std::string_view value) {
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // "" inside quotes stands for one ", as FTS5 writes it.
        if (value[i] == '"' && i + 1 < value.size() && value[i + 1] == '"') ++i;
        text.push_back(value[i]);
    }
    return text;
}

std::optional<double> NumberOf(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    // strtod needs a terminating zero, which a view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    // Decimal numbers only: no hex, no "inf" or "nan" spelled as a number.
    for (const char c : copy) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    }
    // The end test refuses text that is only partly a number: in "1-2" strtod stops after the 1.
    // ERANGE refuses 1e999.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// YYYY, YYYY-MM or YYYY-MM-DD.
bool IsDateText(std::string_view text) {
    // Only these lengths put the dashes and digits where the loop expects them: "2003-05" has 7
    // characters and its dash at index 4.
    if (text.size() != 4 && text.size() != 7 && text.size() != 10) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

// The bounds of "A..B", ">=A", ">A", "<=A", "<A" or "A" (from A to A).
template <typename T, typename Convert>
std::optional<Bounds<T>> BoundsOf(std::string_view text, Convert convert) {
    Bounds<T> bounds;
    // The separator is looked for before the operators, so in ">=1..5" the lower bound is ">=1",
    // which the conversion refuses.
    if (const size_t range = text.find(kRangeSeparator); range != std::string_view::npos) {
        const std::string_view low = text.substr(0, range);
        const std::string_view high = text.substr(range + kRangeSeparator.size());
        if (low.empty() && high.empty()) return std::nullopt;
        // The assignment stores the bound and tests it at once. A side left out stays open, as in
        // "1000..", but one that is written and unreadable fails the whole range.
        if (!low.empty() && !(bounds.low = convert(low))) return std::nullopt;
        if (!high.empty() && !(bounds.high = convert(high))) return std::nullopt;
        return bounds;
    }
    // The longer operators come first: ">" would also match ">=5" and leave "=5" to convert.
    for (const std::string_view op : {">=", "<=", ">", "<"}) {
        if (text.substr(0, op.size()) != op) continue;
        const auto value = convert(text.substr(op.size()));
        if (!value) return std::nullopt;
        if (op[0] == '>') {
            bounds.low = value;
            // The operator's length tells the two apart: ">=1000" includes 1000, ">1000" does not.
            bounds.lowIncluded = op.size() == 2;
        } else {
            bounds.high = value;
            bounds.highIncluded = op.size() == 2;
        }
        return bounds;
    }
    const auto value = convert(text);
    if (!value) return std::nullopt;
    bounds.low = value;
    bounds.high = value;
    return bounds;
}

// Expects the value already unquoted, so sheet:"" arrives empty and is refused. A repeated filter
// adds to its list and does not replace the earlier one.
bool AddFilter(std::string_view name, const std::string& value, SearchQuery& query, std::string& error) {
    if (value.empty()) {
        error = std::string(name) + ": needs a value (" + std::string(name) + ":VALUE)";
        return false;
    }
    if (name == "value") {
        auto bounds = BoundsOf<double>(value, NumberOf);
        if (!bounds) {
            error = "value:" + value + ": not a number or range (value:4711, value:1000..2000, value:>=1000)";
            return false;
        }
        query.values.push_back(*bounds);
    } else if (name == "date") {
        auto bounds = BoundsOf<std::string>(value, [](std::string_view text) -> std::optional<std::string> {
            if (!IsDateText(text)) return std::nullopt;
            return std::string(text);
        });
        if (!bounds) {
            error = "date:" + value + ": not a date or range (date:2003-01-31, date:2003-01..2003-06, date:>=2003)";
            return false;
        }
        query.dates.push_back(*bounds);
    } else if (name == "sheet") {
        query.sheets.push_back(value);
    } else if (name == "path") {
        query.paths.push_back(value);
    } else if (name == "author") {
        query.authors.push_back(value);
    } else if (name == "title") {
        query.titles.push_back(value);
    } else {
        const auto kind = KindNamed(value);
        if (!kind) {
            error = "kind:" + value + ": not a kind (number, date, time, datetime, text)";
            return false;
        }
        query.kinds.push_back(*kind);
    }
    return true;
}

}  // namespace

ParsedQuery ParseQuery(std::string_view text) {
    ParsedQuery parsed;
    SearchQuery& query = parsed.query;
    for (const std::string_view piece : Pieces(text)) {
        // Only the first colon divides, so path:a:b has the value a:b. A quoted "value:5" is no
        // filter, because the name then begins with the quote.
        const size_t colon = piece.find(':');
        const std::string_view name = colon == std::string_view::npos ? std::string_view() : piece.substr(0, colon);
        bool isFilter = false;
        for (const std::string_view filter : kFilterNames) isFilter = isFilter || name == filter;
        if (!isFilter) {
            // Runs of blanks between pieces shrink to one; those inside quotes are kept.
            if (!query.words.empty()) query.words.push_back(' ');
            query.words.append(piece);
            continue;
        }
        if (!AddFilter(name, Unquoted(piece.substr(colon + 1)), query, parsed.error)) return parsed;
        // "invoice AND value:4711": the filters are always joined by AND,
        // so an AND left before one would end the words in mid-expression.
        if (query.words == "AND") query.words.clear();
        // "invoice AND" has 11 characters and is cut to the 7 of "invoice".
        if (query.words.size() > 4 && query.words.ends_with(" AND")) query.words.resize(query.words.size() - 4);
    }
    // Each list must be named in this test, or a query of that filter alone would be refused as
    // empty.
    if (query.words.empty() && query.values.empty() && query.dates.empty() && query.sheets.empty() &&
        query.paths.empty() && query.authors.empty() && query.titles.empty() && query.kinds.empty()) {
        parsed.error = "the query is empty: give words, \"a phrase\" or filters such as value:4711";
        return parsed;
    }
    parsed.ok = true;
    return parsed;
}

}  // namespace sdchost
