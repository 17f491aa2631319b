// Sheet names as a workbook format can hold them: each sheet's name kept where
// the format allows it, otherwise a name derived from it, the same for the same
// document every time and unique within the workbook.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace sdchost {

enum class SheetNameRules {
    // At most 31 characters (UTF-16 units), no control character, none of
    // [ ] : * ? / \, no apostrophe at either end, not blank, not "History".
    xlsx,
    // Any text; only characters XML cannot hold are replaced, and blank
    // names are named.
    ods,
};

class WorkbookSheetNames {
public:
    static constexpr size_t kLongestXlsxName = 31;

    explicit WorkbookSheetNames(SheetNameRules rules) : rules_(rules) {}

    // The name the sheet at `position` (from 0) gets: `original` (UTF-8) when
    // the format can hold it and no earlier sheet took it (without regard to
    // case), else "SheetN" for a blank name, the name with the characters the
    // format refuses as '_', cut to the format's length, with " (2)", " (3)",
    // ... until it is unused.
    [[nodiscard]] std::string Assign(std::string_view original, uint32_t position);

private:
    [[nodiscard]] std::string Allowed(std::string_view original, uint32_t position) const;
    [[nodiscard]] std::string Fitted(std::string_view name, std::string_view suffix) const;
    [[nodiscard]] bool Taken(const std::string& name) const;

    SheetNameRules rules_;
    std::set<std::string> used_;  // case-folded
};

// Text made fit for XML: every character XML 1.0 cannot hold (the control
// characters but tab, line feed and carriage return), and DEL, becomes `replacement`;
// bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string XmlSafeText(std::string_view utf8, std::string_view replacement);

}  // namespace sdchost
