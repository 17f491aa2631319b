/*
 * Builds two small documents in memory, each with one sheet filled column by column; accented
 * letters are single bytes, not UTF-8.
 */
#include "archive_documents.h"

namespace sdctest {

Document InvoicesDocument() {
    Document document;
    Sheet& sheet = document.sheet("Invoices");
    sheet.column(0).text(0, "Invoice").text(1, "Meyer GmbH").text(2, "M\xFCller").text(3, "Ma\xDF").text(5, "Total");
    sheet.column(1).text(0, "Amount").number(1, 4711).number(2, 1043.5).number(3, 2000).number(5, -3);
    document.info->creation = {"Zoe Meyer", StoredDate(2003, 2, 1), StoredTime(8, 0, 0)};
    document.info->title = "Invoices 2003";
    return document;
}

Document NotesDocument() {
    Document document;
    Sheet& sheet = document.sheet("My notes");
    sheet.column(0).text(0, "invoice 4711 paid").text(1, "r\xE9sum\xE9").text(2, "gross income");
    sheet.column(1).number(0, 1500);
    // The space after \x07 ends the hex escape; without it the first a of "alarm" would count as
    // another digit.
    sheet.column(2).text(5, "\x1B]0;owned\x07 alarm");
    return document;
}

}  // namespace sdctest
