// A document of the index converted on the fly, with the command's writers
// and limits, straight into the answer as it is written.
#pragma once

#include "serve/serve_settings.h"

#include <functional>
#include <string>
#include <string_view>

namespace sdcserve {

struct DownloadFormat {
    std::string_view name;         // "xlsx", the writer's name in the command's table
    std::string_view contentType;  // of the answer
};

// The formats offered for download; null for another name.
[[nodiscard]] const DownloadFormat* FindDownloadFormat(std::string_view name);
[[nodiscard]] std::string_view DownloadFormatNames();

// Writes the document at `path` (from the index, never from a request) in
// `format`, `sheet` (from 1; 0 for all) for a format of a file per sheet, to
// `write`; a false from `write` (the client gone) stops the reading. The
// document's result, the reading's unless the writing failed. The document
// is read from `readPath` (its file already opened, "/dev/fd/N") and named
// by `path` in what is written.
[[nodiscard]] sdctool::DocumentResult WriteDownload(const ServeSettings& settings, const DownloadFormat& format,
                                                    const std::string& path, const std::string& readPath,
                                                    uint32_t sheet,
                                                    const std::function<bool(const char*, size_t)>& write);

// The file name offered for it: the document's own name with the format's
// extension, characters other than letters, digits, '-', '_' and '.' as '_'.
[[nodiscard]] std::string DownloadName(const std::string& path, const DownloadFormat& format, uint32_t sheet);

}  // namespace sdcserve
