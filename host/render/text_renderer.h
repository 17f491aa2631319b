// Plain text of every sheet, for indexing: the sheet's name on a line of its
// own, then its rows with the cells separated by tabs, a blank line between
// sheets. Rows drop their trailing empty cells and rows with no content are
// left out; line breaks and tabs inside a cell become single spaces, so that
// every row stays one line.
#pragma once

#include "model/document_model.h"
#include "render/value_text.h"

#include <ostream>
#include <string>
#include <string_view>

namespace sdchost {

// The text with every line break, tab and other control character as a space.
[[nodiscard]] std::string OneLine(std::string_view text);

void WriteTextSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style);

class TextListener final : public DocumentListener {
public:
    TextListener(std::ostream& out, DateStyle dates);
    void OnHeader(const DocumentHeader& header) override;
    void OnSheet(Sheet& sheet) override;

private:
    std::ostream& out_;
    ValueStyle style_;
    bool anySheet_ = false;
};

}  // namespace sdchost
