// Writes the small archive the server's tests index and serve:
// make_serve_archive DIR. Its documents have known cells, one holds hostile
// texts in its cells, sheet names and properties (markup, a script URL,
// control characters), and one is big enough to page through and to be cut
// off while it downloads.
#include "archive_documents.h"
#include "sample_document.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Every place a document's text reaches the page holds something that would
// act if it were written unescaped.
sdctest::Document Hostile() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("<script>alert('sheet')</script>");
    sheet.column(0)
        .text(0, "Label")
        .text(1, "<script>alert('cell')</script> planted")
        .text(2, "\"><img src=x onerror=alert('img')> planted")
        .text(3, "javascript:alert('url') planted")
        .text(4, "bell\x07 escape\x1B[31m planted");
    sheet.column(1).text(0, "Amount").number(1, 666).number(2, 667);
    document.info->creation = {"<b onmouseover=alert(1)>", sdctest::StoredDate(2001, 1, 1), 0};
    document.info->title = "\"><img src=x onerror=alert('title')>";
    document.info->subject = "javascript:alert('subject')";
    document.info->comment = "<script>alert('comment')</script>\x1B]0;owned\x07";
    document.info->keywords = "</td></tr></table><script>alert('kw')</script>";
    return document;
}

// A long sheet: numbers in three columns down 60,000 rows (paging), and a
// text column, so that its downloads are many megabytes, more than a
// connection's buffers hold (downloads cut off part way).
sdctest::Document Big() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Ledger");
    constexpr uint16_t kRows = 60000;
    sheet.column(0).text(0, "Entry");
    sheet.column(1).text(0, "Debit");
    sheet.column(2).text(0, "Credit");
    sheet.column(3).text(0, "Memo");
    for (uint16_t row = 1; row < kRows; ++row) {
        sheet.column(0).number(row, row);
        sheet.column(1).number(row, row * 1.25);
        sheet.column(2).number(row, row * 0.5);
        sheet.column(3).text(row, "ledger entry number " + std::to_string(row) + " of the year's accounts");
    }
    document.info->title = "Ledger";
    return document;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_serve_archive DIR\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::pair<const char*, sdctest::Document> documents[] = {{"invoices.sdc", sdctest::InvoicesDocument()},
                                                                   {"notes.sdc", sdctest::NotesDocument()},
                                                                   {"hostile.sdc", Hostile()},
                                                                   {"big.sdc", Big()},
                                                                   {"sample.sdc", sdcsample::SampleDocument()}};
    for (const auto& [name, document] : documents) {
        std::string error;
        if (!sdchost::WriteCompoundFile((folder / name).string(), sdcsample::StreamsOf(document), error)) {
            std::cerr << "make_serve_archive: " << name << ": " << error << '\n';
            return 1;
        }
    }
    return 0;
}
