// A cell list whose cells lead back to where they started: a formula's size
// or an edit cell's length that wraps below the cell's start. Without the
// forward step rule the same bytes would be read again up to the cell count
// (65535 times); with it the walk ends as at the end of the data.
#include "conversation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace sdctest {
namespace {

constexpr uint16_t kMostCells = 0xFFFF;

// Lengths that lead back: counted from after the nested record's header (10
// bytes past the cell's row), and from the byte after the kind (3 past it).
constexpr uint32_t kEditBackToRow = 0xFFFFFFF6u;
constexpr uint32_t kFormulaBackToRow = 0xFFFFFFFDu;

struct BackwardCell {
    const char* what;
    std::function<void(ColumnEntry&)> fill;
};

TEST(BoundedWork, ACellLeadingBackToItsStartEndsTheWalk) {
    const std::vector<BackwardCell> cases{
        {"edit cell",
         [](ColumnEntry& column) {
             EditCell edit = ParagraphEdit({std::string(200, 'x')});
             edit.length = kEditBackToRow;
             column.edit(0, edit);
         }},
        {"formula cell",
         [](ColumnEntry& column) {
             FormulaCell formula = TextFormula(std::string(200, 'y'));
             formula.size = kFormulaBackToRow;
             column.formula(0, formula);
             column.formulaSizes = std::vector<uint32_t>(kMostCells, kFormulaBackToRow);
         }},
    };
    for (const BackwardCell& k : cases) {
        SCOPED_TRACE(k.what);
        Document d;
        auto& column = d.sheet("S").column(0);
        k.fill(column);
        column.cellCount = kMostCells;
        Conversation c(d);
        c.host.keepLines = true;
        ASSERT_EQ(c.session.Open(c.storage), 0);
        ASSERT_EQ(c.session.ReadAll(), 0);
        // The cell goes out once, then the document ends.
        EXPECT_EQ(std::count(c.host.lines.begin(), c.host.lines.end(), "OutTextCell(0,0,0)"), 1);
        EXPECT_EQ(std::count(c.host.lines.begin(), c.host.lines.end(), "OutBreak(4,0)"), 1);
        EXPECT_EQ(c.host.lines.back(), "OutBreak(2,0)");
        EXPECT_LT(c.storage.TotalCounts().Total(), 100u);
    }
}

}  // namespace
}  // namespace sdctest
