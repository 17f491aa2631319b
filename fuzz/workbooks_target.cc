// libFuzzer target: the workbook writers. The input is a sequence of output
// routine calls (routine_calls.h) played into the command's routine sink; the
// document it assembles is written as XLSX and as ODS into a scratch folder,
// and each workbook is read back as a reader would: the zip opened with
// libgsf, every member read whole, every XML member parsed with expat. A
// package that does not open, a member that cannot be read or is not
// well-formed XML, or a part a reader needs that is missing is a finding: the
// command would have written a workbook nobody can open.
#include "render/ods_workbook.h"
#include "render/xlsx_workbook.h"
#include "routine_calls.h"

#include <expat.h>
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The folder of the run in progress: left behind with its workbooks when a
// run fails, so that they can be looked at.
std::string currentFolder;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "workbooks target: %s (the workbooks are in %s)\n", what.c_str(), currentFolder.c_str());
    std::abort();
}

// In memory where there is a shared-memory folder, which spares a third of
// each run (the workbooks are written and read back whole).
std::string ScratchBase() {
    const char* base = std::getenv("TMPDIR");
    if (base != nullptr && *base != '\0') return base;
    return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
}

// A folder of the run's own, removed when the run ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = ScratchBase() + "/sdc-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder in " + pattern);
        path_ = pattern;
        currentFolder = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        currentFolder.clear();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The file a writer fills: created empty, as the command hands one over.
// Writers are made from its path, its path and descriptor, or its descriptor,
// whichever they take.
class ScratchFile {
public:
    ScratchFile(const ScratchFolder& folder, const char* name) : path_((folder.path() / name).string()) {
        descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor_ < 0) Fail("cannot create " + path_);
    }
    ~ScratchFile() { ::close(descriptor_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    template <typename Writer>
    void Make(std::optional<Writer>& writer) const {
        if constexpr (std::is_constructible_v<Writer, std::string>) {
            writer.emplace(path_);
        } else if constexpr (std::is_constructible_v<Writer, std::string, int>) {
            writer.emplace(path_, descriptor_);
        } else {
            static_assert(std::is_constructible_v<Writer, int>, "a workbook writer takes a path or a descriptor");
            writer.emplace(descriptor_);
        }
    }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
    int descriptor_ = -1;
};

// The cells of a sheet that hold a value (a number, a text that is not empty)
// within its used extent: each is one cell of either workbook.
uint64_t ValuesOf(const sdchost::Sheet& sheet) {
    const sdchost::UsedExtent used = sheet.usedExtent();
    uint64_t values = 0;
    for (uint32_t row = 0; row < used.rows; ++row) {
        for (const sdchost::PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= used.columns) break;
            const sdchost::CellView& cell = placed.cell;
            if (cell.kind == sdchost::CellKind::number || (cell.kind == sdchost::CellKind::text && !cell.text.empty()))
                ++values;
        }
    }
    return values;
}

// Both writers get every call, as the command's writer gets them.
class BothWorkbooks final : public sdchost::DocumentListener {
public:
    BothWorkbooks(sdchost::XlsxWorkbookWriter& xlsx, sdchost::OdsWorkbookWriter& ods) : xlsx_(xlsx), ods_(ods) {}
    void OnHeader(const sdchost::DocumentHeader& header) override {
        xlsx_.OnHeader(header);
        ods_.OnHeader(header);
    }
    bool OnSheetStart(const sdchost::SheetSummary& summary) override {
        const bool xlsx = xlsx_.OnSheetStart(summary);
        const bool ods = ods_.OnSheetStart(summary);
        return xlsx || ods;
    }
    void OnSheet(sdchost::Sheet& sheet) override {
        valuesPerSheet.push_back(ValuesOf(sheet));
        xlsx_.OnSheet(sheet);
        ods_.OnSheet(sheet);
    }
    [[nodiscard]] bool WantsMoreSheets() const override { return xlsx_.WantsMoreSheets() || ods_.WantsMoreSheets(); }

    std::vector<uint64_t> valuesPerSheet;  // ValuesOf each sheet, in order

private:
    sdchost::XlsxWorkbookWriter& xlsx_;
    sdchost::OdsWorkbookWriter& ods_;
};

// ---------------------------------------------------------------------------
// Reading back.

struct Member {
    std::vector<uint8_t> bytes;
    size_t order = 0;  // its place in the package
};
using Package = std::map<std::string, Member>;

void ReadMembers(GsfInfile* folder, const std::string& prefix, Package& package) {
    const int children = gsf_infile_num_children(folder);
    for (int i = 0; i < children; ++i) {
        GsfInput* child = gsf_infile_child_by_index(folder, i);
        const char* childName = gsf_infile_name_by_index(folder, i);
        const std::string name = prefix + (childName != nullptr ? childName : "");
        if (child == nullptr) Fail("member " + name + " cannot be opened");
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            ReadMembers(GSF_INFILE(child), name + "/", package);
        } else {
            Member member;
            member.order = package.size();
            member.bytes.resize(static_cast<size_t>(gsf_input_size(child)));
            if (!member.bytes.empty() && gsf_input_read(child, member.bytes.size(), member.bytes.data()) == nullptr)
                Fail("member " + name + " cannot be read");
            if (!package.emplace(name, std::move(member)).second) Fail("member " + name + " is there twice");
        }
        g_object_unref(child);
    }
}

Package ReadPackage(const std::string& path, const char* format) {
    GError* error = nullptr;
    GsfInput* file = gsf_input_stdio_new(path.c_str(), &error);
    if (file == nullptr) Fail(std::string(format) + " workbook cannot be opened");
    GsfInfile* zip = gsf_infile_zip_new(file, &error);
    g_object_unref(file);
    if (zip == nullptr) {
        const std::string why = error != nullptr ? error->message : "no reason given";
        if (error != nullptr) g_error_free(error);
        Fail(std::string(format) + " workbook is not a zip that opens: " + why);
    }
    Package package;
    ReadMembers(zip, "", package);
    g_object_unref(zip);
    return package;
}

// What the parse counts: the elements of one name that have a given attribute
// (any, when none is given), and the same within each element of another name.
struct ElementCount {
    const char* name = nullptr;
    const char* attribute = nullptr;
    const char* group = nullptr;
    uint64_t count = 0;
    std::vector<uint64_t> perGroup;
};

bool HasAttribute(const XML_Char** attributes, const char* wanted) {
    if (wanted == nullptr) return true;
    for (size_t i = 0; attributes[i] != nullptr; i += 2)
        if (std::strcmp(attributes[i], wanted) == 0) return true;
    return false;
}

void XMLCALL CountElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* counting = static_cast<ElementCount*>(data);
    if (counting->group != nullptr && std::strcmp(counting->group, name) == 0) counting->perGroup.push_back(0);
    if (counting->name == nullptr || std::strcmp(counting->name, name) != 0) return;
    if (!HasAttribute(attributes, counting->attribute)) return;
    ++counting->count;
    if (!counting->perGroup.empty()) ++counting->perGroup.back();
}

// Parses one member as a whole XML document; aborts with where it is not
// well-formed. Counts what `counting` names.
void ParseXml(const std::string& format, const std::string& name, const std::vector<uint8_t>& bytes,
              ElementCount* counting = nullptr) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) Fail("cannot make an XML parser");
    ElementCount none;
    XML_SetUserData(parser, counting != nullptr ? counting : &none);
    XML_SetStartElementHandler(parser, &CountElement);
    const auto status =
        XML_Parse(parser, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), XML_TRUE);
    if (status != XML_STATUS_OK) {
        const std::string what = format + " member " + name + " is not well-formed XML at line " +
                                 std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                                 std::to_string(XML_GetCurrentColumnNumber(parser)) + ": " +
                                 XML_ErrorString(XML_GetErrorCode(parser));
        XML_ParserFree(parser);
        Fail(what);
    }
    XML_ParserFree(parser);
}

void Require(const Package& package, const std::string& format, const std::string& name) {
    if (package.count(name) == 0) Fail(format + " workbook lacks " + name);
}

void CheckXlsx(const std::string& path, const std::vector<uint64_t>& valuesPerSheet) {
    Package package = ReadPackage(path, "XLSX");
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"})
        Require(package, "XLSX", part);
    for (size_t sheet = 0; sheet < valuesPerSheet.size(); ++sheet) {
        const std::string name = "xl/worksheets/sheet" + std::to_string(sheet + 1) + ".xml";
        Require(package, "XLSX", name);
        ElementCount cells{"c"};
        ParseXml("XLSX", name, package[name].bytes, &cells);
        if (cells.count != valuesPerSheet[sheet])
            Fail("XLSX " + name + " has " + std::to_string(cells.count) + " cells for " +
                 std::to_string(valuesPerSheet[sheet]) + " values of the sheet");
        package.erase(name);
    }
    for (const auto& [name, member] : package) ParseXml("XLSX", name, member.bytes);
}

constexpr std::string_view kOdsMediaType = "application/vnd.oasis.opendocument.spreadsheet";

void CheckOds(const std::string& path, const std::vector<uint64_t>& valuesPerSheet) {
    const Package package = ReadPackage(path, "ODS");
    const auto mimetype = package.find("mimetype");
    if (mimetype == package.end() || mimetype->second.order != 0) Fail("ODS workbook does not start with mimetype");
    const std::vector<uint8_t>& type = mimetype->second.bytes;
    if (std::string_view(reinterpret_cast<const char*>(type.data()), type.size()) != kOdsMediaType)
        Fail("ODS mimetype is not the spreadsheet's");
    for (const char* part : {"content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml"})
        Require(package, "ODS", part);
    for (const auto& [name, member] : package) {
        if (name == "mimetype") continue;
        if (name != "content.xml") {
            ParseXml("ODS", name, member.bytes);
            continue;
        }
        // A cell with a value has a value type; the cells that stand for
        // empty columns have none.
        ElementCount cells{"table:table-cell", "office:value-type", "table:table"};
        ParseXml("ODS", name, member.bytes, &cells);
        if (cells.perGroup != valuesPerSheet) {
            std::string counts;
            for (const uint64_t count : cells.perGroup) counts += " " + std::to_string(count);
            std::string values;
            for (const uint64_t count : valuesPerSheet) values += " " + std::to_string(count);
            Fail("ODS content.xml has tables of" + counts + " values for sheets of" + values);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const ScratchFolder folder;
    const ScratchFile xlsxFile(folder, "book.xlsx");
    const ScratchFile odsFile(folder, "book.ods");
    std::optional<sdchost::XlsxWorkbookWriter> xlsx;
    std::optional<sdchost::OdsWorkbookWriter> ods;
    xlsxFile.Make(xlsx);
    odsFile.Make(ods);

    BothWorkbooks both(*xlsx, *ods);
    {
        sdchost::RoutineSink sink(both, sdcfuzz::DefaultDecoder());
        sdcfuzz::PlayRoutineCalls(sink, input);
    }
    // A writer may refuse a document (too many columns for XLSX, say); the
    // command then reports it and keeps no file, so there is nothing to read.
    std::string xlsxError;
    std::string odsError;
    const bool xlsxWritten = xlsx->Finish(xlsxError);
    const bool odsWritten = ods->Finish(odsError);
    xlsx.reset();
    ods.reset();
    if (!xlsxWritten && xlsxError.empty()) Fail("the XLSX writer failed without a message");
    if (!odsWritten && odsError.empty()) Fail("the ODS writer failed without a message");
    if (xlsxWritten) CheckXlsx(xlsxFile.path(), both.valuesPerSheet);
    if (odsWritten) CheckOds(odsFile.path(), both.valuesPerSheet);
    return 0;
}
