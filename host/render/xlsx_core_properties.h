// The package's docProps/core.xml, written here rather than by libxlsxwriter,
// which has one person and one date for both the making and the last change
// (lastModifiedBy is the author, modified the creation date) and no place
// for the last printing or the revision. The library still writes the part;
// while it is packed, its bytes are left out and these take their place, so
// the workbook is still written as it goes, in constant memory.
#pragma once

#include "render/workbook_properties.h"

#include <string>

namespace sdchost {

// core.xml for the properties: title, subject, creator (the author),
// keywords, description (the comment), lastModifiedBy, created, modified,
// lastPrinted and revision, each only when the document has it.
[[nodiscard]] std::string XlsxCoreProperties(const WorkbookProperties& properties);

// While the object lives, the docProps/core.xml that libxlsxwriter packs on
// this thread is `core`.
class XlsxCorePropertiesScope {
public:
    explicit XlsxCorePropertiesScope(const std::string& core);
    ~XlsxCorePropertiesScope();
    XlsxCorePropertiesScope(const XlsxCorePropertiesScope&) = delete;
    XlsxCorePropertiesScope& operator=(const XlsxCorePropertiesScope&) = delete;
};

// Called by the hook on each part libxlsxwriter starts to pack.
void NoteXlsxPart(const char* name);

// Whether minizip's functions the hooks hand on to were found.
[[nodiscard]] bool XlsxPackingHooksReady();

}  // namespace sdchost
