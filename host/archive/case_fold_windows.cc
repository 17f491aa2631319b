// Case folding as NTFS compares names: the system's upper case of every character.
#include "archive/output_files.h"

#include "compound/wide_text_windows.h"

#include <windows.h>

namespace sdctool {

std::string CaseFolded(std::string_view utf8) {
    std::wstring wide = sdchost::WideText(std::string(utf8), CP_UTF8);
    if (wide.empty()) return {};
    std::wstring upper(wide.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length > 0) upper.resize(static_cast<size_t>(length));
    return sdchost::Utf8Text(length > 0 ? upper.c_str() : wide.c_str());
}

}  // namespace sdctool
