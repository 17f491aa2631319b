/*
 * Builds each page as one string from front to back: Head opens the document, the page function
 * appends its parts in reading order, and kFoot closes what Head left open. The functions share no
 * state and only read their arguments, so the same data gives the same page. Texts go through
 * AppendHtml, AppendMarkedHtml or UrlValue on their way in, while numbers, cell names and fixed
 * markup are joined directly. The pages lead into one another by links: a search hit opens its
 * sheet with the cell named in "at", and the sheet view carries that cell along while the reader
 * pages.
 */
#include "serve/pages.h"

#include "index/index_schema.h"
#include "serve/html_text.h"

#include <algorithm>
#include <map>

namespace sdcserve {
namespace {

// Leaves main, body and html open, so whatever a page appends lands inside main until kFoot is
// added. The title is escaped here because callers pass it raw: a query, a sheet name or a file
// name.
std::string Head(std::string_view title) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"stylesheet\" href=\"/style.css\"><title>";
    AppendHtml(out, title);
    out += " - sdcfilter</title></head><body>\n<header><a class=\"home\" href=\"/\">sdcfilter</a></header>\n<main>\n";
    return out;
}

constexpr std::string_view kFoot = "</main>\n</body></html>\n";

std::string Number(uint64_t value) { return std::to_string(value); }

std::string DocumentLink(int64_t id) { return "/documents/" + std::to_string(id); }

std::string SheetLink(int64_t id, uint32_t sheet) { return DocumentLink(id) + "/sheets/" + std::to_string(sheet); }

// Row and column count from 0, but the written row counts from 1: row 6, column 1 gives B7.
std::string CellName(uint32_t row, uint32_t column) { return ColumnLetters(column) + std::to_string(row + 1); }

// The result is placed in an href as it is, so the separator is already written as an HTML entity
// and UrlValue must encode quotes and ampersands in the query. Offset 0 is left out, so a link
// back to the start is the same as that of a fresh search.
std::string SearchLink(const std::string& query, uint64_t offset) {
    return "/?q=" + UrlValue(query) + (offset > 0 ? "&amp;offset=" + std::to_string(offset) : std::string());
}

// The query box with its short help.
void AppendSearchForm(std::string& out, const std::string& query) {
    out +=
        "<form class=\"search\" method=\"get\" action=\"/\" role=\"search\">"
        "<input type=\"search\" name=\"q\" id=\"q\" autofocus aria-label=\"Query\" value=\"";
    // The query returns to the box inside a quoted attribute. A phrase such as "net amount" would
    // end the value at its first quote if it were not escaped.
    AppendHtml(out, query);
    out += "\"><button type=\"submit\">Search</button></form>\n";
    out +=
        "<details class=\"help\"><summary>Query syntax</summary><ul>"
        "<li>Words: <code>invoice meyer</code> (both in one cell), <code>\"net amount\"</code> (a phrase), "
        "<code>gross*</code> (a prefix), <code>AND</code>, <code>OR</code>, <code>NOT</code>, parentheses.</li>"
        "<li>Numbers by their value: <code>value:4711</code>, <code>value:1000..2000</code>, "
        "<code>value:&gt;=1000</code>.</li>"
        "<li>Dates: <code>date:2003-01-01..2003-06-30</code>, <code>date:2003-05</code>.</li>"
        "<li>Narrowing: <code>sheet:NAME</code>, <code>path:*/2003/*</code>, <code>author:TEXT</code>, "
        "<code>title:TEXT</code>, <code>kind:text|number|date|time|datetime</code>.</li>"
        "<li>A query of filters alone is allowed.</li></ul></details>\n";
}

void AppendPaging(std::string& out, const SearchPageData& data) {
    // The offset counts the hits before this page, so this is the position just after the last one
    // shown: offset 40 with 20 hits gives 60, and the page reads 41 to 60.
    const uint64_t shownEnd = data.page.offset + data.hits.size();
    out += "<nav class=\"paging\">";
    if (data.page.offset > 0) {
        // The offsets are unsigned, so a plain subtraction would wrap round near the start. With a
        // limit of 20, offset 30 leads back to 10, and offset 10 leads back to 0.
        const uint64_t previous = data.page.offset > data.page.limit ? data.page.offset - data.page.limit : 0;
        out += "<a rel=\"prev\" href=\"" + SearchLink(data.query, previous) + "\">Previous</a> ";
    }
    if (!data.hits.empty()) {
        out += "<span>" + Number(data.page.offset + 1) + "&ndash;" + Number(shownEnd) + " of " + Number(data.total) +
               "</span>";
    }
    // The next page starts where the shown hits end rather than at offset plus limit, so a page
    // holding fewer hits than the limit leaves no gap.
    if (shownEnd < data.total) {
        out += " <a rel=\"next\" href=\"" + SearchLink(data.query, shownEnd) + "\">Next</a>";
    }
    out += "</nav>\n";
}

}  // namespace

std::string SearchPageHtml(const SearchPageData& data) {
    std::string out = Head(data.query.empty() ? std::string("Search") : data.query);
    AppendSearchForm(out, data.query);
    if (!data.error.empty()) {
        out += "<p class=\"error\" role=\"alert\">";
        AppendHtml(out, data.error);
        out += "</p>\n";
    }
    // An unsearched page or one with a faulty query ends after the form and the message. The
    // counts below would mean nothing there.
    if (!data.searched || !data.error.empty()) return out + std::string(kFoot);
    // Worked out once for the page and used for every hit's text. Filters and operators of the
    // query are not among these words, so a query of filters alone marks nothing.
    const std::vector<std::string> marks = QueryWords(data.query);
    // This is the count of the whole search, while data.hits holds only the current page of it.
    out += "<p class=\"count\" id=\"count\">" + Number(data.total) + (data.total == 1 ? " hit" : " hits");
    if (!data.documents.empty()) {
        // The documents are listed up to a bound; beyond it their count is not known.
        out += data.documentsComplete ? " in " : " in at least ";
        out += Number(data.documents.size()) + (data.documents.size() == 1 ? " document" : " documents");
    }
    out += "</p>\n";
    if (!data.documents.empty()) {
        out += "<details class=\"documents\"><summary>Hits per document</summary><table><tbody>\n";
        // Two id lists run beside two others by index: documentsIds beside documents here,
        // documentIds beside hits further down. The names differ by one letter, and each id list
        // must be at least as long as its partner.
        for (size_t i = 0; i < data.documents.size(); ++i) {
            out += "<tr><td><a href=\"" + DocumentLink(data.documentsIds[i]) + "\">";
            AppendHtml(out, data.documents[i].path);
            out += "</a></td><td class=\"number\">" + Number(data.documents[i].hits) + "</td></tr>\n";
        }
        out += "</tbody></table></details>\n";
    }
    // With no hits neither the table nor the paging is written, so an offset past the last hit
    // shows the total but no links.
    if (data.hits.empty()) return out + std::string(kFoot);
    out +=
        "<table class=\"hits\" id=\"hits\"><thead><tr><th>Document</th><th>Address</th><th>Value</th>"
        "<th>Column label</th><th>Row label</th></tr></thead><tbody>\n";
    for (size_t i = 0; i < data.hits.size(); ++i) {
        const sdchost::SearchHit& hit = data.hits[i];
        const int64_t id = data.documentIds[i];
        std::string target;
        // An empty field means the hit is a cell, and the link then names it in "at" so the sheet
        // view can highlight it. A hit's row and column count from 1 and CellName counts from 0,
        // hence the subtraction: row 7, column 2 becomes B7.
        if (hit.field.empty()) {
            target = SheetLink(id, hit.sheetNumber) + "?at=" + CellName(hit.row - 1, hit.column - 1);
        } else if (hit.sheetNumber > 0) {
            target = SheetLink(id, hit.sheetNumber);
        } else {
            target = DocumentLink(id);
        }
        out += "<tr class=\"hit\"><td><a href=\"" + DocumentLink(id) + "\">";
        AppendHtml(out, hit.path);
        out += "</a></td><td><a class=\"address\" href=\"" + target + "\">";
        // A word of a sheet's name or of a property: where it stands.
        AppendHtml(out, hit.field.empty()      ? hit.address
                        : hit.field == "sheet" ? "sheet name (" + hit.sheetName + ")"
                                               : hit.field);
        out += "</a></td><td class=\"value\">";
        // The marks are applied to the raw text, which AppendMarkedHtml escapes itself. Escaping
        // first would let a word match inside an entity.
        AppendMarkedHtml(out, hit.text, marks);
        out += "</td><td>";
        AppendHtml(out, hit.columnLabel.value_or(""));
        out += "</td><td>";
        AppendHtml(out, hit.rowLabel.value_or(""));
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n";
    AppendPaging(out, data);
    return out + std::string(kFoot);
}

std::string SheetPageHtml(const SheetPageData& data) {
    const IndexedDocument& document = *data.document;
    const IndexedSheet& sheet = *data.sheet;
    const CellWindow& window = data.window;
    std::string out = Head(sheet.name);
    out += "<h1>";
    AppendHtml(out, sheet.name);
    out += "</h1>\n<p class=\"where\">Sheet " + Number(sheet.number) + " of <a href=\"" + DocumentLink(document.id) +
           "\">";
    AppendHtml(out, document.path);
    out += "</a>; " + Number(sheet.rows) + " rows, " + Number(sheet.columns) + " columns";
    if (data.hit)
        out += "; the hit at <span class=\"address\">" + CellName(data.hit->first, data.hit->second) + "</span>";
    out += ".</p>\n";
    // Paging by whole windows: the link names the window's top left cell.
    const uint32_t rows = window.lastRow - window.firstRow + 1;
    // First and last are both inside the window, hence the added one here and for the rows:
    // columns 0 to 11 are 12 columns.
    const uint32_t columns = window.lastColumn - window.firstColumn + 1;
    // Keeps the size of the current window, so paging never changes how much is shown except at
    // the edge of the grid. From rows 0 to 39 and columns 0 to 11, Down asks for A41:L80. The far
    // corner is held at index 65535, so a window of 40 rows starting at row 65520 ends at row
    // 65536 as written.
    auto pageLink = [&](const char* label, const char* rel, uint32_t row, uint32_t column) {
        const std::string range =
            CellName(row, column) + ":" +
            CellName(std::min<uint32_t>(row + rows - 1, 65535), std::min<uint32_t>(column + columns - 1, 65535));
        std::string link = SheetLink(document.id, sheet.number) + "?range=" + range;
        // The hit travels with every paging link, so it is still named and highlighted when the
        // reader comes back to its window.
        if (data.hit) link += "&amp;at=" + CellName(data.hit->first, data.hit->second);
        return std::string("<a rel=\"") + rel + "\" href=\"" + link + "\">" + label + "</a> ";
    };
    out += "<nav class=\"paging\">";
    // A step up that would pass the top starts at row 0 instead, since the unsigned difference
    // would wrap: with 40 rows, a first row of 50 leads to 10 and one of 30 leads to 0. Left does
    // the same with columns.
    if (window.firstRow > 0)
        out += pageLink("Up", "prev", window.firstRow > rows ? window.firstRow - rows : 0, window.firstColumn);
    // sheet.rows is a count and lastRow an index, so the link appears only while at least one row
    // lies below the window.
    if (window.lastRow + 1 < sheet.rows) out += pageLink("Down", "next", window.lastRow + 1, window.firstColumn);
    if (window.firstColumn > 0) {
        out +=
            pageLink("Left", "prev", window.firstRow, window.firstColumn > columns ? window.firstColumn - columns : 0);
    }
    if (window.lastColumn + 1 < sheet.columns) out += pageLink("Right", "next", window.firstRow, window.lastColumn + 1);
    out += "</nav>\n";
    // The cells come as a list that need not cover the window, and the grid below asks for each
    // place in turn. The map points into data.cells, which outlives it; if two cells share a
    // place, the later one is shown.
    std::map<std::pair<uint32_t, uint32_t>, const WindowCell*> byPlace;
    for (const WindowCell& cell : data.cells) byPlace[{cell.row, cell.column}] = &cell;
    out += "<div class=\"sheet\"><table class=\"sheet\" id=\"sheet\"><thead><tr><th></th>";
    for (uint32_t column = window.firstColumn; column <= window.lastColumn; ++column) {
        out += "<th scope=\"col\">" + ColumnLetters(column) + "</th>";
    }
    out += "</tr></thead><tbody>\n";
    for (uint32_t row = window.firstRow; row <= window.lastRow; ++row) {
        out += "<tr><th scope=\"row\">" + Number(row + 1) + "</th>";
        for (uint32_t column = window.firstColumn; column <= window.lastColumn; ++column) {
            const bool isHit = data.hit && data.hit->first == row && data.hit->second == column;
            const auto found = byPlace.find({row, column});
            // Every kind but text counts as a number here, dates and times included, and gets the
            // right-aligned style. A place without a cell gets neither class nor text.
            const bool number = found != byPlace.end() && found->second->kind != sdchost::IndexedKind::text;
            out += "<td";
            if (isHit) out += " id=\"hit\"";
            // Both classes can apply to one cell, and the space is written only then: a numeric
            // hit gets "hit number".
            if (isHit || number)
                out += std::string(" class=\"") + (isHit ? "hit" : "") + (isHit && number ? " " : "") +
                       (number ? "number" : "") + "\"";
            out += " title=\"" + CellName(row, column) + "\">";
            if (found != byPlace.end()) AppendHtml(out, found->second->text);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    return out + std::string(kFoot);
}

std::string DocumentPageHtml(const IndexedDocument& document, const std::vector<PropertyLine>& properties,
                             const std::vector<std::string>& versions) {
    // For a path without a slash find_last_of gives npos, and adding one wraps it to 0, so the
    // whole path serves as the name.
    const std::string name = document.path.substr(document.path.find_last_of('/') + 1);
    std::string out = Head(name);
    out += "<h1>";
    AppendHtml(out, name);
    out += "</h1>\n<dl class=\"facts\"><dt>Path</dt><dd>";
    AppendHtml(out, document.path);
    out += "</dd><dt>Size</dt><dd>" + Number(document.size) + " bytes</dd><dt>SHA-256</dt><dd><code>";
    AppendHtml(out, document.sha256);
    // The status name completes a class name, which ties the style sheet to it: "damaged" and
    // "failed" are shown in red through .status-damaged and .status-failed.
    out += "</code></dd><dt>Status</dt><dd class=\"status-";
    AppendHtml(out, document.statusName);
    out += "\">";
    AppendHtml(out, document.statusName);
    if (!document.message.empty()) {
        out += ": <span class=\"message\">";
        AppendHtml(out, document.message);
        out += "</span>";
    }
    out += "</dd><dt>Cells</dt><dd>" + Number(document.cellCount) + "</dd><dt>Indexed</dt><dd>";
    AppendHtml(out, document.indexedAt);
    out += "</dd></dl>\n";
    // The download links share this prefix and add only the format. CSV holds a single sheet, so
    // its links stand in the sheet table and carry the sheet's number.
    const std::string base = DocumentLink(document.id) + "/download/";
    out +=
        "<h2>Downloads</h2>\n<p class=\"downloads\">"
        "<a id=\"download-xlsx\" href=\"" +
        base +
        "xlsx\" download>XLSX</a> "
        "<a id=\"download-ods\" href=\"" +
        base +
        "ods\" download>ODS</a> "
        "<a id=\"download-json\" href=\"" +
        base + "json\" download>JSON</a> (CSV per sheet below)</p>\n";
    out +=
        "<h2>Sheets</h2>\n<table class=\"sheets\"><thead><tr><th>Number</th><th>Name</th><th>Rows</th>"
        "<th>Columns</th><th>Used range</th><th>CSV</th></tr></thead><tbody>\n";
    for (const IndexedSheet& sheet : document.sheets) {
        out += "<tr><td class=\"number\">" + Number(sheet.number) + "</td><td><a href=\"" +
               SheetLink(document.id, sheet.number) + "\">";
        AppendHtml(out, sheet.name);
        out += "</a></td><td class=\"number\">" + Number(sheet.rows) + "</td><td class=\"number\">" +
               Number(sheet.columns) + "</td><td>";
        AppendHtml(out, sheet.usedRange);
        out += "</td><td><a href=\"" + base + "csv?sheet=" + Number(sheet.number) + "\" download>CSV</a></td></tr>\n";
    }
    out += "</tbody></table>\n<h2>Properties</h2>\n<table class=\"properties\"><tbody>\n";
    for (const auto& [key, value] : properties) {
        out += "<tr><th scope=\"row\">";
        AppendHtml(out, key);
        out += "</th><td>";
        AppendHtml(out, value);
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n<h2>Versions</h2>\n";
    if (versions.empty()) {
        out += "<p>None recorded.</p>\n";
    } else {
        out += "<ol class=\"versions\">";
        for (const std::string& version : versions) {
            out += "<li>";
            AppendHtml(out, version);
            out += "</li>";
        }
        out += "</ol>\n";
    }
    return out + std::string(kFoot);
}

std::string MessagePageHtml(int status, std::string_view title, std::string_view message) {
    std::string out = Head(title);
    out += "<h1>" + std::to_string(status) + " ";
    AppendHtml(out, title);
    out += "</h1>\n<p>";
    AppendHtml(out, message);
    out += "</p>\n";
    return out + std::string(kFoot);
}

// The view points at a string literal, which lives as long as the program, so callers may keep it.
// Its class names must match those written by the page functions above; pre-wrap in the cells
// keeps the tabs and line breaks that escaping leaves alone.
std::string_view StyleSheet() {
    return R"(body { font: 15px/1.4 system-ui, sans-serif; margin: 0; color: #1b1b1b; background: #fff; }
header { background: #23415f; padding: .5em 1em; }
header a.home { color: #fff; font-weight: bold; text-decoration: none; }
main { padding: 1em; }
form.search { display: flex; gap: .5em; max-width: 50em; }
form.search input { flex: 1; font-size: 1.1em; padding: .3em; }
details.help { margin: .5em 0 1em; color: #444; }
details.documents { margin-bottom: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccd; padding: .2em .5em; text-align: left; vertical-align: top; white-space: pre-wrap; }
thead th, tbody th { background: #eef1f5; }
td.number, td.value { font-variant-numeric: tabular-nums; }
td.number { text-align: right; }
mark { background: #ffe066; }
td.hit { outline: 3px solid #d9480f; background: #fff3bf; }
p.error { color: #a61e1e; }
nav.paging { margin: .7em 0; }
nav.paging a { margin-right: 1em; }
div.sheet { overflow: auto; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: .2em 1em; }
dl.facts dt { font-weight: bold; }
.status-damaged, .status-failed { color: #a61e1e; }
)";
}

}  // namespace sdcserve
