// Texts as XLSX holds them. XML cannot hold most control characters, and a
// raw carriage return reads back as a line feed, so the format writes a
// character as _xHHHH_ (its UTF-16 unit in hexadecimal), which Excel,
// openpyxl and gnumeric read back as the character; a text that holds such a
// form itself has its underscore written as _x005F_, or a reader would take
// the form for the character it names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdchost {

// `utf8` with every control character but tab and line feed, U+FFFE, U+FFFF
// and the underscore starting a _xHHHH_ form written in that form; bytes that
// are not UTF-8 become U+FFFD.
[[nodiscard]] std::string XlsxText(std::string_view utf8);

// The start of an XlsxText of at most `characters` characters as
// libxlsxwriter counts them (a _xHHHH_ form is seven), cut before a form
// rather than inside it: the library refuses longer cell and property texts.
[[nodiscard]] std::string CutXlsxText(std::string_view escaped, size_t characters);

}  // namespace sdchost
