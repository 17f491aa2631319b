// JSON of a document: one object with its path, file type, properties,
// versions and sheets; or JSON Lines, one object per sheet carrying the path.
//
//   {"path":"a.sdc","fileType":"StarOffice Calc",
//    "properties":{"author":"Ann","created":"2008-12-31","userFields":[{"field":1,"name":"n","value":"v"}],"revision":3},
//    "versions":[{"name":"v1","comment":"first","date":"2008-12-31"}],
//    "sheets":[
//     {"index":0,"name":"Sheet1","usedRange":"A1:B2","rows":[
//      [1.5,"text"],
//      [null,"2008-12-31"]]}]}
//
// Cells: null when empty, numbers as numbers (NaN and the infinities as the
// strings "NaN", "Infinity", "-Infinity"), texts as strings, date and time
// numbers as ISO strings unless serial numbers are asked for.
#pragma once

#include "model/document_model.h"
#include "render/value_text.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace sdchost {

void AppendJsonString(std::string& out, std::string_view utf8);
void AppendJsonCell(std::string& out, const CellView& cell, const ValueStyle& style);
// "properties":{...},"versions":[...] without braces around them.
void AppendJsonHeaderMembers(std::string& out, const DocumentHeader& header);
// The sheet's members: "index","name","usedRange","rows"; with `rowPerLine`
// each row starts a new line.
void AppendJsonSheetMembers(std::string& out, const Sheet& sheet, const ValueStyle& style, bool rowPerLine);

// The whole document as one object, written sheet by sheet as they arrive.
class JsonDocumentListener final : public DocumentListener {
public:
    JsonDocumentListener(std::ostream& out, std::string path, DateStyle dates);
    void OnHeader(const DocumentHeader& header) override;
    void OnSheet(Sheet& sheet) override;
    // Closes the object; writes nothing if the document never started.
    void Finish();

private:
    std::ostream& out_;
    std::string path_;
    ValueStyle style_;
    bool started_ = false;
    bool anySheet_ = false;
};

// One line per sheet, each a complete object with the document's path.
class JsonLinesListener final : public DocumentListener {
public:
    using LineSink = std::function<void(std::string line)>;  // the line with its '\n'
    JsonLinesListener(LineSink sink, std::string path, DateStyle dates);
    void OnHeader(const DocumentHeader& header) override;
    void OnSheet(Sheet& sheet) override;

private:
    LineSink sink_;
    std::string path_;
    ValueStyle style_;
};

}  // namespace sdchost
