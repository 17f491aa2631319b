#pragma once

// Builds the streams of a StarOffice Calc document from a short description, for tests, the sample
// document, fuzz seeds and benchmarks. Every stored length, count, size and position is computed
// from where the builder writes things, and every one of them can be overridden to damage a
// document on purpose; each build also reports where things landed.
//
//   Document d;
//   d.sheet("Sheet1").column(0).number(0, 1.5).text(1, "ab");
//   BuiltDocument built = Build(d);
//   built.calc.sheets[0].sheetRecord;  // where the first SheetRecord's header stands
//   built.streams.byName();            // the present streams by name

#include <map>
#include <optional>
#include <string>

#include "byte_writer.h"
#include "calc_document.h"
#include "document_info.h"
#include "item_pool.h"
#include "pieces.h"
#include "record_ids.h"
#include "style_sheets.h"
#include "version_list.h"

namespace sdctest {

// A whole document: one description per stream; an absent one is a missing stream. By default
// the three required streams are there and the optional "VersionList" is not.
struct Document {
    std::optional<CalcDocument> calc = CalcDocument{};
    std::optional<StyleSheets> styles = StyleSheets{};
    std::optional<DocumentInfo> info = DocumentInfo{};
    std::optional<VersionList> versions;

    // A new sheet at the end of "StarCalcDocument".
    Sheet& sheet(TextField name);
};

// The bytes of the four streams; an absent one is a missing stream.
struct Streams {
    std::optional<Bytes> starCalcDocument;
    std::optional<Bytes> styleSheets;
    std::optional<Bytes> documentInfo;
    std::optional<Bytes> versionList;

    // The present streams under their names in the storage.
    [[nodiscard]] std::map<std::string, Bytes> byName() const;
};

struct BuiltDocument {
    Streams streams;
    CalcLayout calc;
    StyleLayout styles;
    DocumentInfoLayout info;
    VersionListLayout versions;
};

[[nodiscard]] BuiltDocument Build(const Document& document);

}  // namespace sdctest
