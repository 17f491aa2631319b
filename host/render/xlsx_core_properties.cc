/*
 * Builds the text of docProps/core.xml and puts it in the package in place of the library's own. A
 * scope object stores a pointer to the text in thread-local state, and NoteXlsxPart, called as a
 * part is opened, records whether that part is core.xml. While it is, the write hook drops the
 * library's bytes, and the close hook writes the replacement just before closing. Other parts go
 * straight through to minizip.
 */
#include "render/xlsx_core_properties.h"

#include "render/xlsx_texts.h"

#include <xlsxwriter/third_party/zip.h>

#include <dlfcn.h>

#include <cstring>

namespace sdchost {
namespace {

constexpr const char* kCorePart = "docProps/core.xml";

// `core` is borrowed, so the string must outlive the scope that set it. `packing` is set only when
// `core` is not null, which lets the close hook dereference it without a test.
struct CoreReplacement {
    const std::string* core = nullptr;
    bool packing = false;  // the part being packed is core.xml
};
thread_local CoreReplacement tCore;

// Works in a single pass, so an ampersand it has just written is not escaped again. Quotes stay as
// they are, since the result goes between tags and not into an attribute.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : XlsxText(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void Element(std::string& xml, const char* name, const std::string& text) {
    if (text.empty()) return;
    xml += std::string("<") + name + ">" + Escaped(text) + "</" + name + ">";
}

void DateElement(std::string& xml, const char* name, const std::optional<CalendarDate>& date) {
    if (!date) return;
    // The property has no time of day, so midnight UTC stands in: 2008-12-31 becomes
    // 2008-12-31T00:00:00Z.
    xml += std::string("<") + name + " xsi:type=\"dcterms:W3CDTF\">" + date->Iso() + "T00:00:00Z</" + name + ">";
}

using WritePart = int (*)(zipFile, const void*, unsigned);
using ClosePart = int (*)(zipFile);

WritePart MinizipWrite() {
    // RTLD_NEXT looks past this program's own definition of the same name, which would otherwise
    // call itself. The lookup runs once, and a null result is kept too.
    static const auto next = reinterpret_cast<WritePart>(dlsym(RTLD_NEXT, "zipWriteInFileInZip"));
    return next;
}
ClosePart MinizipClose() {
    static const auto next = reinterpret_cast<ClosePart>(dlsym(RTLD_NEXT, "zipCloseFileInZip"));
    return next;
}

}  // namespace

std::string XlsxCoreProperties(const WorkbookProperties& properties) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    Element(xml, "dc:title", properties.title);
    Element(xml, "dc:subject", properties.subject);
    Element(xml, "dc:creator", properties.author);
    Element(xml, "cp:keywords", properties.keywords);
    Element(xml, "dc:description", properties.comment);
    Element(xml, "cp:lastModifiedBy", properties.modifiedBy);
    DateElement(xml, "dcterms:created", properties.created);
    DateElement(xml, "dcterms:modified", properties.modified);
    // Written by hand because lastPrinted, unlike the dcterms dates, carries no xsi:type
    // attribute.
    if (properties.printed) xml += "<cp:lastPrinted>" + properties.printed->Iso() + "T00:00:00Z</cp:lastPrinted>";
    if (properties.revision) Element(xml, "cp:revision", std::to_string(*properties.revision));
    xml += "</cp:coreProperties>\n";
    return xml;
}

// The destructor clears the state and does not restore an earlier one, so scopes must not be
// nested on a thread.
XlsxCorePropertiesScope::XlsxCorePropertiesScope(const std::string& core) { tCore = {&core, false}; }
XlsxCorePropertiesScope::~XlsxCorePropertiesScope() { tCore = {}; }

void NoteXlsxPart(const char* name) { tCore.packing = tCore.core != nullptr && std::strcmp(name, kCorePart) == 0; }

bool XlsxPackingHooksReady() { return MinizipWrite() != nullptr && MinizipClose() != nullptr; }

}  // namespace sdchost

// minizip's calls as libxlsxwriter makes them, bound to these definitions
// before minizip's own (as the deflate level's): core.xml's bytes from the
// library are left out, and the part gets this program's before it closes.
extern "C" int zipWriteInFileInZip(zipFile file, const void* data, unsigned length) {
    const auto next = sdchost::MinizipWrite();
    if (next == nullptr) return ZIP_INTERNALERROR;
    // Reporting success makes the library carry on as if its bytes had been written.
    if (sdchost::tCore.packing) return ZIP_OK;
    return next(file, data, length);
}

extern "C" int zipCloseFileInZip(zipFile file) {
    const auto close = sdchost::MinizipClose();
    const auto write = sdchost::MinizipWrite();
    if (close == nullptr || write == nullptr) return ZIP_INTERNALERROR;
    if (sdchost::tCore.packing) {
        sdchost::tCore.packing = false;
        const std::string& core = *sdchost::tCore.core;
        // `write` is minizip's own function, so these bytes do not pass through the hook above. If
        // it fails, the part is still closed, but the caller gets the write's error.
        if (const int written = write(file, core.data(), static_cast<unsigned>(core.size())); written != ZIP_OK) {
            (void)close(file);
            return written;
        }
    }
    return close(file);
}
