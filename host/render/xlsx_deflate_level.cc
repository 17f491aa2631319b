// The deflate level of the XLSX package. libxlsxwriter 1.1 has minizip pack
// every part at zlib's default level (6) and offers no setting; the sheet's
// XML is most of a workbook, and its deflate most of the time spent on it.
// This program's own definition of minizip's entry point, which the library
// binds to before minizip's, asks for the fastest level instead and hands
// everything else on unchanged: the workbook comes out twice as fast and a
// half larger, still deflated as the format wants.
#include "render/xlsx_deflate_level.h"

#include "render/xlsx_core_properties.h"

#include <xlsxwriter/third_party/zip.h>

#include <dlfcn.h>

namespace {

// zlib's Z_BEST_SPEED: about twice as fast as the default on sheet XML.
constexpr int kWorkbookDeflateLevel = 1;

using OpenPart = int (*)(zipFile, const char*, const zip_fileinfo*, const void*, uInt, const void*, uInt, const char*,
                         int, int, int, int, int, int, const char*, uLong, uLong, uLong, int);

OpenPart MinizipOpenPart() {
    static const auto next = reinterpret_cast<OpenPart>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    return next;
}

}  // namespace

bool sdchost::FastXlsxDeflate() { return MinizipOpenPart() != nullptr; }

extern "C" int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* info,
                                       const void* localExtra, uInt localExtraSize, const void* globalExtra,
                                       uInt globalExtraSize, const char* comment, int method, int level, int raw,
                                       int windowBits, int memLevel, int strategy, const char* password,
                                       uLong crcForCrypting, uLong versionMadeBy, uLong flagBase, int zip64) {
    const OpenPart next = MinizipOpenPart();
    if (next == nullptr) return ZIP_INTERNALERROR;
    sdchost::NoteXlsxPart(filename);
    const int chosen = method == Z_DEFLATED && level != 0 ? kWorkbookDeflateLevel : level;
    return next(file, filename, info, localExtra, localExtraSize, globalExtra, globalExtraSize, comment, method, chosen,
                raw, windowBits, memLevel, strategy, password, crcForCrypting, versionMadeBy, flagBase, zip64);
}
