/*
 * Builds the XHTML by appending escaped pieces to a string the caller owns. The sheet names, cell
 * texts, metadata and title all pass through AppendXmlText, which relies on SequenceAt to judge
 * the bytes above ASCII. AppendXhtmlSheet writes one sheet's fragment, and XhtmlDocument puts the
 * page around fragments that are already joined. It inserts them as they are, so they must be
 * finished markup by then.
 */
#include "serve/tika_markup.h"

namespace sdcserve {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A UTF-8 sequence at `text[at]`: its length (1 for a byte that starts no
// well-formed sequence) and whether it stands for a character XML allows.
struct Sequence {
    size_t length = 1;
    bool allowed = false;
};

// `at` must lie inside the text, because the lead byte is read unchecked. For E2 82 AC the lead
// leaves 0x02, the next byte makes it 0x82 and the last 0x20AC, the euro sign.
Sequence SequenceAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto continuation = [&](size_t i) { return at + i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    uint32_t code = 0;
    size_t length = 0;
    // C0 and C1 could only begin overlong two-byte forms, so starting at C2 spares length 2 a test
    // below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {};
    }
    for (size_t i = 1; i < length; ++i) {
        // Only the lead byte is given up here: in E2 82 41 the first two bytes are replaced one by
        // one and the letter A survives.
        if (!continuation(i)) return {};
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // E0 80 AF, for instance, decodes to 0x2F, a slash that has to be written as one byte.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return {};
    // Well-formed, and replaced whole when XML has no place for it.
    const bool c1Control = code >= 0x80 && code <= 0x9F;
    const bool notCharacter = code == 0xFFFE || code == 0xFFFF;
    return {length, !c1Control && !notCharacter};
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view text, bool attribute) {
    // The loop has no step of its own: a sequence advances by its length, which is at least 1, and
    // ASCII by one.
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const Sequence sequence = SequenceAt(text, at);
            if (sequence.allowed) {
                out.append(text.substr(at, sequence.length));
            } else {
                out += kReplacement;
            }
            at += sequence.length;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\'': out += attribute ? "&#39;" : "'"; break;
        // An attribute's value is normalised by the reader: its line breaks
        // and tabs survive only as character references.
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        // Escaped in plain text too, since an XML parser turns a bare carriage return into a line
        // feed.
        case '\r': out += "&#13;"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += kReplacement;
            } else {
                out.push_back(c);
            }
        }
        ++at;
    }
}

void AppendXhtmlSheet(std::string& out, const sdchost::Sheet& sheet, const sdchost::ValueStyle& style) {
    out += "<div class=\"page\"><h1>";
    AppendXmlText(out, sheet.summary.name);
    out += "</h1>\n<table><tbody>\n";
    std::string text;
    for (uint32_t row = 0; row < sheet.usedExtent().rows; ++row) {
        bool started = false;
        uint32_t next = 0;  // the column the next <td> stands for
        for (const sdchost::PlacedCell& placed : sheet.cells.Row(row)) {
            text = sdchost::CellText(placed.cell, style);
            // Skipped before the row opens, so a row of empty texts writes nothing; `next` stays
            // put, and a later value pads this column.
            if (text.empty()) continue;
            if (!started) out += "<tr>";
            started = true;
            // Values in columns 1 and 3 give an empty cell, a value, an empty cell, a value. This
            // needs Row to yield its cells by ascending column.
            for (; next < placed.column; ++next) out += "<td/>";
            out += "<td>";
            AppendXmlText(out, text);
            out += "</td>";
            next = placed.column + 1;
        }
        if (started) out += "</tr>\n";
    }
    out += "</tbody></table>\n</div>\n";
}

std::string XhtmlDocument(const TikaMetadata& metadata, std::string_view sheets) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n";
    for (const auto& [key, values] : metadata.entries()) {
        for (const std::string& value : values) {
            out += "<meta name=\"";
            AppendXmlText(out, key, true);
            out += "\" content=\"";
            AppendXmlText(out, value, true);
            out += "\"/>\n";
        }
    }
    out += "<title>";
    // Add never creates a key without a value, so a title that is found has a front(). Without one
    // the element stays, empty.
    if (const auto* title = metadata.Find("dc:title")) AppendXmlText(out, title->front());
    out += "</title>\n</head>\n<body>\n";
    out += sheets;
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace sdcserve
