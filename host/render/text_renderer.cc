/*
 * Turns each sheet into lines on the output stream as the listener receives it. The header's date
 * base is kept in the style that later sheets are written with, so OnHeader has to run before
 * OnSheet for dates to count from the document's own base.
 */
#include "render/text_renderer.h"

namespace sdchost {

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        // The cast keeps UTF-8 bytes from 0x80 up out of the test where char is signed.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return line;
}

void WriteTextSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style) {
    out << OneLine(sheet.summary.name) << '\n';
    std::string line;
    for (uint32_t row = 0; row < sheet.usedExtent().rows; ++row) {
        line.clear();
        // A cell in column c stands after c tabs, so that columns line up.
        uint32_t tabs = 0;
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            const std::string text = OneLine(CellText(placed.cell, style));
            if (text.empty()) continue;
            // Cells in columns 1 and 3 get one tab, then two; an empty text leaves the count
            // alone, so no tabs trail.
            line.append(placed.column - tabs, '\t');
            tabs = placed.column;
            line += text;
        }
        if (!line.empty()) out << line << '\n';
    }
}

TextListener::TextListener(std::ostream& out, DateStyle dates) : out_(out) { style_.dates = dates; }

void TextListener::OnHeader(const DocumentHeader& header) { style_.dateBase = header.dateBase; }

void TextListener::OnSheet(Sheet& sheet) {
    if (anySheet_) out_ << '\n';
    anySheet_ = true;
    WriteTextSheet(out_, sheet, style_);
}

}  // namespace sdchost
