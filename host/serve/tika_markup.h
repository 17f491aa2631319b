// The document as the XHTML Tika hands to pipelines: the metadata as <meta>
// elements and the title in the head; in the body one <div class="page"> per
// sheet, as Tika writes the sheets of a spreadsheet, with the sheet's name as
// its heading and its rows as a table. Every text of the document is hostile
// input: it is escaped, and characters XML does not allow are replaced.
#pragma once

#include "model/document_model.h"
#include "render/value_text.h"
#include "serve/tika_metadata.h"

#include <string>
#include <string_view>

namespace sdcserve {

// The text as XML character data (or, with `attribute`, as the value of an
// attribute in double quotes): markup characters as entities; control
// characters other than tab, line feed and carriage return, DEL, the C1
// controls, U+FFFE, U+FFFF and byte sequences that are not UTF-8 as U+FFFD.
void AppendXmlText(std::string& out, std::string_view text, bool attribute = false);

// One sheet's <div>: the heading and a table of the rows that hold a value;
// each row has a cell for every column up to its last value, empty ones
// included, so that columns line up as in the sheet.
void AppendXhtmlSheet(std::string& out, const sdchost::Sheet& sheet, const sdchost::ValueStyle& style);

// The whole page around the sheets' <div>s.
[[nodiscard]] std::string XhtmlDocument(const TikaMetadata& metadata, std::string_view sheets);

}  // namespace sdcserve
