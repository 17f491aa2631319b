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
        ++sheets;
        xlsx_.OnSheet(sheet);
        ods_.OnSheet(sheet);
    }
    [[nodiscard]] bool WantsMoreSheets() const override { return xlsx_.WantsMoreSheets() || ods_.WantsMoreSheets(); }

    uint32_t sheets = 0;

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

// Counts the elements of one name while it parses.
struct ElementCount {
    const char* name = nullptr;
    uint32_t count = 0;
};

void XMLCALL CountElement(void* data, const XML_Char* name, const XML_Char**) {
    auto* counting = static_cast<ElementCount*>(data);
    if (counting->name != nullptr && std::strcmp(counting->name, name) == 0) ++counting->count;
}

// Parses one member as a whole XML document; aborts with where it is not
// well-formed. Returns how many elements named `counted` it has.
uint32_t ParseXml(const std::string& format, const std::string& name, const std::vector<uint8_t>& bytes,
                  const char* counted = nullptr) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) Fail("cannot make an XML parser");
    ElementCount counting{counted, 0};
    XML_SetUserData(parser, &counting);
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
    return counting.count;
}

void Require(const Package& package, const std::string& format, const std::string& name) {
    if (package.count(name) == 0) Fail(format + " workbook lacks " + name);
}

void CheckXlsx(const std::string& path, uint32_t sheets) {
    const Package package = ReadPackage(path, "XLSX");
    for (const auto& [name, member] : package) ParseXml("XLSX", name, member.bytes);
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"})
        Require(package, "XLSX", part);
    for (uint32_t sheet = 1; sheet <= sheets; ++sheet)
        Require(package, "XLSX", "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
}

constexpr std::string_view kOdsMediaType = "application/vnd.oasis.opendocument.spreadsheet";

void CheckOds(const std::string& path, uint32_t sheets) {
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
        const uint32_t tables = ParseXml("ODS", name, member.bytes, name == "content.xml" ? "table:table" : nullptr);
        if (name == "content.xml" && tables != sheets)
            Fail("ODS content.xml has " + std::to_string(tables) + " tables for " + std::to_string(sheets) + " sheets");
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
    if (xlsxWritten) CheckXlsx(xlsxFile.path(), both.sheets);
    if (odsWritten) CheckOds(odsFile.path(), both.sheets);
    return 0;
}
