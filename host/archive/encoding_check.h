// The documents' texts are 8-bit codes, one character each: only a
// single-byte character set can read them.
#pragma once

#include "charset/text_decoder.h"

namespace sdctool {

// False for UTF-16, UTF-32 and the sets that join bytes into one character
// (UTF-8, Shift_JIS, GBK, Big5, EUC-KR and the like): some probe of bytes
// gives fewer characters than it has bytes.
[[nodiscard]] bool IsSingleByte(sdchost::TextDecoder& decoder);

}  // namespace sdctool
