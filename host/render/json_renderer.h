// JSON of a document: one object with its path, file type, properties,
// versions and sheets; or JSON Lines, one object per sheet carrying the path.
//
//   {"path":"a.sdc","fileType":"StarOffice Calc",
//    "properties":{"author":"Ann","created":"2008-12-31","userFields":[{"field":1,"name":"n","value":"v"}],"revision":3},
//    "versions":[{"name":"v1","comment":"first","date":"2008-12-31"}],
//    "sheets":[
//     {"index":1,"name":"Sheet1","usedRange":"A1:B2","rows":[
//      [1.5,"text"],
//      [null,"2008-12-31"]]}]}
//
// Cells: null when empty, numbers as numbers (NaN and the infinities as the
// strings "NaN", "Infinity", "-Infinity"), texts as strings, date and time
// numbers as ISO strings unless serial numbers are asked for.
#pragma once

#include "model/document_model.h"
#include "render/value_text.h"

#include <ostream>
#include <string>
#include <string_view>

namespace sdchost {

void AppendJsonString(std::string& out, std::string_view utf8);
// A file's path as the members "path" (its text, U+FFFD for bytes that are not
// UTF-8) and, for a path that is not UTF-8, "pathBytes": its bytes as %HH where
// they are not printable ASCII (and '%' itself), so that two such names never
// read as one.
void AppendJsonPath(std::string& out, std::string_view path);
[[nodiscard]] std::string EscapedBytes(std::string_view bytes);
void AppendJsonCell(std::string& out, const CellView& cell, const ValueStyle& style);
// "properties":{...},"versions":[...] without braces around them.
void AppendJsonHeaderMembers(std::string& out, const DocumentHeader& header);

// JSON text on its way to a stream, collected in a buffer that is handed on
// whenever it passes kJsonWriteBytes: no sheet's text is ever held whole.
class JsonWriter {
public:
    static constexpr size_t kJsonWriteBytes = size_t{1} << 18;

    explicit JsonWriter(std::ostream& out) : out_(out) {}
    ~JsonWriter() { Flush(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    [[nodiscard]] std::string& text() { return text_; }
    // Between values: hands the text on once there is enough of it.
    void Pause() {
        if (text_.size() >= kJsonWriteBytes) Flush();
    }
    void Flush();
    // The text after what is held, handed on at once when it is large.
    void Write(std::string_view text);

private:
    std::ostream& out_;
    std::string text_;
};

// The sheet's members: "index" (from 1), "name", "usedRange" (null for a
// sheet without values), "rows"; with `rowPerLine` each row starts a new line.
void WriteJsonSheetMembers(JsonWriter& out, const Sheet& sheet, const ValueStyle& style, bool rowPerLine);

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
    JsonLinesListener(std::ostream& out, std::string path, DateStyle dates);
    void OnHeader(const DocumentHeader& header) override;
    void OnSheet(Sheet& sheet) override;

private:
    std::ostream& out_;
    std::string path_;
    ValueStyle style_;
};

}  // namespace sdchost
