// The query language of `search`: FTS5's own syntax for words, "phrases",
// prefix* and AND/OR/NOT, and filters written NAME:VALUE that narrow the
// cells by their value, date, sheet, document path, properties or kind. A
// query of filters alone is allowed.
//
//   invoice 4711            both words in one text cell
//   "net amount" OR gross*  a phrase, or a word starting with gross
//   value:1043.5            number cells holding 1043.5 (1043.50 shown)
//   value:1000..2000  value:>=1000  value:<0
//   date:2003-01-01..2003-06-30  date:2003-05  date:>=2003
//   sheet:Budget  path:*/2003/*  author:meyer  title:budget  kind:text
#pragma once

#include "index/index_schema.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdchost {

// A closed or open range; a bound that is absent is open.
template <typename T>
struct Bounds {
    std::optional<T> low;
    bool lowIncluded = true;
    std::optional<T> high;
    bool highIncluded = true;
};

struct SearchQuery {
    // What goes to FTS5's MATCH, as the user wrote it; empty for filters alone.
    std::string words;
    std::vector<Bounds<double>> values;
    // ISO texts: a date, or its year or month ("2003", "2003-05").
    std::vector<Bounds<std::string>> dates;
    std::vector<std::string> sheets;   // names, in any case
    std::vector<std::string> paths;    // globs
    std::vector<std::string> authors;  // parts of the property, in any case
    std::vector<std::string> titles;
    std::vector<IndexedKind> kinds;  // any of them
    // The words are parts of texts, matched by the trigram index.
    bool substring = false;
};

struct ParsedQuery {
    bool ok = false;
    SearchQuery query;
    std::string error;  // for the user
};

[[nodiscard]] ParsedQuery ParseQuery(std::string_view text);

}  // namespace sdchost
