/*
 * Turns a document's header and sheets into JSON text by appending to strings, with small helpers
 * for names, strings, cells and header members that the listeners build upon. JsonDocumentListener
 * spreads one object over several calls: OnHeader opens it, each OnSheet adds an element and
 * Finish closes it, so they must come in that order. JsonLinesListener instead writes a complete
 * object per sheet. Sheet text runs through a JsonWriter that lives for one OnSheet call and
 * flushes when destroyed. In both listeners OnHeader also sets the date base that the cells need.
 */
#include "render/json_renderer.h"

#include "model/property_names.h"
#include "charset/text_decoder.h"
#include "render/ordered_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace sdchost {
namespace {

// Integers of up to 15 digits are exact in every JSON reader.
constexpr size_t kLongestExactInteger = 15;

void AppendMember(std::string& out, std::string_view name) {
    AppendJsonString(out, name);
    out.push_back(':');
}

// Decides whether a number property may stand bare in the JSON. The length limit also keeps
// std::stoull in AppendProperties within range, and the empty text is refused because std::stoull
// would throw on it. A sign or a decimal point fails the test, so "-3" ends up as a string.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= kLongestExactInteger &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AppendUserFields(std::string& out, const DocumentHeader& header) {
    out.push_back('[');
    bool first = true;
    for (const Property& property : header.properties) {
        const PropertyName name = NameOfProperty(property.number);
        if (name.shape != PropertyShape::userField) continue;
        if (!first) out.push_back(',');
        first = false;
        out += "{\"field\":" + std::to_string(name.userField) + ",";
        AppendMember(out, "name");
        AppendJsonString(out, property.fieldName);
        out.push_back(',');
        AppendMember(out, "value");
        AppendJsonString(out, property.value);
        out.push_back('}');
    }
    out.push_back(']');
}

void AppendProperties(std::string& out, const DocumentHeader& header) {
    out.push_back('{');
    std::set<std::string> written;  // a name appears once, with its first value
    for (const Property& property : header.properties) {
        const PropertyName name = NameOfProperty(property.number);
        if (!written.insert(name.name).second) continue;
        // The name is already in the set here: the first one makes the size 1 and gets no comma,
        // the second makes it 2 and does.
        if (written.size() > 1) out.push_back(',');
        AppendMember(out, name.name);
        switch (name.shape) {
            case PropertyShape::userField: AppendUserFields(out, header); break;
            case PropertyShape::date: AppendJsonString(out, IsoPropertyDate(property.value)); break;
            case PropertyShape::number:
                if (AllDigits(property.value)) {
                    // Through an integer and back, because JSON allows no leading zeros: "007" is
                    // written as 7.
                    out += std::to_string(std::stoull(property.value));
                } else {
                    AppendJsonString(out, property.value);
                }
                break;
            case PropertyShape::text: AppendJsonString(out, property.value); break;
        }
    }
    out.push_back('}');
}

void AppendVersions(std::string& out, const DocumentHeader& header) {
    out.push_back('[');
    for (size_t i = 0; i < header.versions.size(); ++i) {
        const VersionEntry& version = header.versions[i];
        if (i > 0) out.push_back(',');
        out.push_back('{');
        bool first = true;
        const auto member = [&](std::string_view name, const std::string& value) {
            if (value.empty()) return;
            if (!first) out.push_back(',');
            first = false;
            AppendMember(out, name);
            AppendJsonString(out, value);
        };
        member("name", version.name);
        member("comment", version.comment);
        member("date", version.date.empty() ? version.date : IsoPropertyDate(version.date));
        out.push_back('}');
    }
    out.push_back(']');
}

}  // namespace

// '%' is escaped too, which keeps the result unambiguous: a byte 0xE9 becomes "%E9" (the high half
// is 14, 'E', the low half 9), while the three characters "%E9" in a name become "%25E9".
std::string EscapedBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '%') {
            escaped += '%';
            escaped += kDigits[byte >> 4];
            escaped += kDigits[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void AppendJsonPath(std::string& out, std::string_view path) {
    const std::string text = ValidUtf8(path);
    out += "\"path\":";
    AppendJsonString(out, text);
    if (text == path) return;
    out += ",\"pathBytes\":";
    AppendJsonString(out, EscapedBytes(path));
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    out.push_back('"');
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void AppendJsonCell(std::string& out, const CellView& cell, const ValueStyle& style) {
    switch (cell.kind) {
        case CellKind::empty: out += "null"; return;
        case CellKind::text: AppendJsonString(out, cell.text); return;
        case CellKind::number: {
            char number[kNumberTextCapacity];
            const std::string_view text(number, static_cast<size_t>(WriteNumberText(cell.number, number) - number));
            // JSON has no NaN or infinity, so these go out quoted. A date that DayNumberText
            // cannot express falls back to its bare serial number, as does a date when the style
            // does not ask for ISO.
            if (!std::isfinite(cell.number)) {
                AppendJsonString(out, text);
            } else if (style.dates == DateStyle::iso && cell.format != DisplayFormat::plain) {
                const auto day = DayNumberText(cell.number, cell.format, style.dateBase);
                if (day) {
                    AppendJsonString(out, *day);
                } else {
                    out += text;
                }
            } else {
                out += text;
            }
            return;
        }
    }
}

void AppendJsonHeaderMembers(std::string& out, const DocumentHeader& header) {
    AppendMember(out, "properties");
    AppendProperties(out, header);
    out.push_back(',');
    AppendMember(out, "versions");
    AppendVersions(out, header);
}

void JsonWriter::Flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
}

// What is held goes out before a text too large to join it, or the order would break. With 200000
// bytes held, 100000 more would pass the limit of 262144: the first are flushed and the new ones
// go straight to the stream without being copied.
void JsonWriter::Write(std::string_view text) {
    if (text_.size() + text.size() < kJsonWriteBytes) {
        text_ += text;
        return;
    }
    Flush();
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteJsonSheetMembers(JsonWriter& writer, const Sheet& sheet, const ValueStyle& style, bool rowPerLine) {
    // This reference stays good across the rows: Flush empties the same string and does not
    // replace it, so the closing bracket lands after whatever row text is still held.
    std::string& out = writer.text();
    out += "\"index\":" + std::to_string(uint64_t{sheet.summary.index} + 1) + ",";
    AppendMember(out, "name");
    AppendJsonString(out, sheet.summary.name);
    out.push_back(',');
    AppendMember(out, "usedRange");
    const UsedExtent used = sheet.usedExtent();
    if (used.empty()) {
        out += "null";
    } else {
        AppendJsonString(out, UsedRange(used.rows, used.columns));
    }
    out.push_back(',');
    AppendMember(out, "rows");
    out.push_back('[');
    // Rows are independent of one another: blocks of them are made on
    // several threads and written in order.
    const RowBlocks split = SplitRows(sheet);
    BlockWork work;
    work.blocks = split.blocks;
    // Runs for several blocks at once, so it may change nothing but its own `text`; the sheet, the
    // extent and the style are shared and just read.
    work.make = [&](uint64_t block, std::string& text) {
        for (uint32_t r = split.First(block); r < split.End(block); ++r) {
            // Tested on the sheet's row number, not the block's: a block starting at row 1000
            // opens with a comma, and the blocks join up without knowing their neighbours.
            if (r > 0) text.push_back(',');
            if (rowPerLine) text += "\n  ";
            text.push_back('[');
            const SheetCells::RowCells row = sheet.cells.Row(r);
            auto cell = row.begin();
            // Walks columns and stored cells together; the cell iterator moves on only at a match,
            // so cells must come in ascending columns. With 3 columns and cells at 0 and 2, the
            // row is value, null, value.
            for (uint32_t column = 0; column < used.columns; ++column) {
                if (column > 0) text.push_back(',');
                if (cell != row.end() && (*cell).column == column) {
                    AppendJsonCell(text, (*cell).cell, style);
                    ++cell;
                } else {
                    text += "null";
                }
            }
            text.push_back(']');
        }
    };
    work.write = [&](const std::string& text) { writer.Write(text); };
    MakeInOrder(work);
    out.push_back(']');
}

JsonDocumentListener::JsonDocumentListener(std::ostream& out, std::string path, DateStyle dates)
    : out_(out), path_(std::move(path)) {
    style_.dates = dates;
}

void JsonDocumentListener::OnHeader(const DocumentHeader& header) {
    style_.dateBase = header.dateBase;
    std::string text = "{";
    AppendJsonPath(text, path_);
    text.push_back(',');
    AppendMember(text, "fileType");
    AppendJsonString(text, header.fileType);
    text += ",\n ";
    AppendJsonHeaderMembers(text, header);
    text += ",\n \"sheets\":[";
    out_ << text;
    started_ = true;
}

void JsonDocumentListener::OnSheet(Sheet& sheet) {
    if (!started_) return;
    JsonWriter writer(out_);
    writer.text() = anySheet_ ? ",\n {" : "\n {";
    anySheet_ = true;
    WriteJsonSheetMembers(writer, sheet, style_, true);
    writer.text().push_back('}');
}

void JsonDocumentListener::Finish() {
    if (!started_) return;
    out_ << "]}\n";
    started_ = false;
}

JsonLinesListener::JsonLinesListener(std::ostream& out, std::string path, DateStyle dates)
    : out_(out), path_(std::move(path)) {
    style_.dates = dates;
}

void JsonLinesListener::OnHeader(const DocumentHeader& header) { style_.dateBase = header.dateBase; }

void JsonLinesListener::OnSheet(Sheet& sheet) {
    JsonWriter writer(out_);
    std::string& line = writer.text();
    line = "{";
    AppendJsonPath(line, path_);
    line.push_back(',');
    // False keeps line breaks out of the rows: one inside the object would split the record.
    WriteJsonSheetMembers(writer, sheet, style_, false);
    writer.text() += "}\n";
}

}  // namespace sdchost
