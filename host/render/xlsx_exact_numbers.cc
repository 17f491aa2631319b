/*
 * Takes over how the C library prints %G, for the whole process. Once UseExactXlsxNumbers has
 * registered the two callbacks, the library asks ArgumentsOfG for the argument's type and has
 * PrintG print it. PrintG writes a bare "%.16G" double as its shortest exact text and leaves other
 * forms to PlainG.
 */
#include "render/xlsx_exact_numbers.h"

#include <printf.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <string>

namespace sdchost {
namespace {

// The precision libxlsxwriter asks for in its number cells.
constexpr int kLibraryPrecision = 16;
// The shortest text of a double takes at most 24 characters, as in "-2.2250738585072014E-308", so
// to_chars cannot run out of room.
constexpr size_t kNumberRoom = 64;

// Numbers are ASCII: no locale is asked.
void Uppercase(char* begin, const char* end) {
    for (char* at = begin; at < end; ++at) {
        if (*at >= 'a' && *at <= 'z') *at = static_cast<char>(*at - 'a' + 'A');
    }
}

// %G as the C library prints it: the same conversion spelt %g (which this
// program leaves alone), in capitals.
int PlainG(FILE* stream, const printf_info& info, const void* const* arguments) {
    // The flags are rebuilt one by one around a lowercase g; a G here would come back to PrintG
    // without end.
    std::string format = "%";
    if (info.left) format += '-';
    if (info.showsign) format += '+';
    if (info.space) format += ' ';
    if (info.alt) format += '#';
    if (info.pad == '0') format += '0';
    format += "*.*";
    if (info.is_long_double) format += 'L';
    format += 'g';
    const int precision = info.prec < 0 ? 6 : info.prec;
    char text[512];
    const int length = info.is_long_double ? std::snprintf(text, sizeof text, format.c_str(), info.width, precision,
                                                           *static_cast<const long double*>(arguments[0]))
                                           : std::snprintf(text, sizeof text, format.c_str(), info.width, precision,
                                                           *static_cast<const double*>(arguments[0]));
    if (length < 0) return -1;
    // snprintf returns the length the full text would have had, so it is capped at the 511
    // characters the buffer can hold.
    const size_t written = std::min(static_cast<size_t>(length), sizeof text - 1);
    Uppercase(text, text + written);
    return static_cast<int>(std::fwrite(text, 1, written, stream));
}

int PrintG(FILE* stream, const printf_info* info, const void* const* arguments) {
    const bool libraryNumber = info->prec == kLibraryPrecision && !info->is_long_double && info->width == 0 &&
                               !info->left && !info->showsign && !info->space && !info->alt;
    if (!libraryNumber) return PlainG(stream, *info, arguments);
    const double value = *static_cast<const double*>(arguments[0]);
    char text[kNumberRoom];
    // With no precision given, to_chars picks the fewest digits that read back as the same double:
    // 0.1 + 0.2 gives 0.30000000000000004, where 16 digits would give 0.3.
    const auto result = std::to_chars(text, text + sizeof text, value);
    Uppercase(text, result.ptr);
    return static_cast<int>(std::fwrite(text, 1, static_cast<size_t>(result.ptr - text), stream));
}

int ArgumentsOfG(const printf_info* info, size_t count, int* types, int* sizes) {
    // `count` is the room in the arrays and can be zero; the return value still says that one
    // argument is taken.
    if (count > 0) {
        types[0] = info->is_long_double ? (PA_DOUBLE | PA_FLAG_LONG_DOUBLE) : PA_DOUBLE;
        sizes[0] = info->is_long_double ? sizeof(long double) : sizeof(double);
    }
    return 1;
}

}  // namespace

void UseExactXlsxNumbers() {
    static std::once_flag installed;
    std::call_once(installed, [] { register_printf_specifier('G', PrintG, ArgumentsOfG); });
}

}  // namespace sdchost
