// What a parser request's headers ask for: the media type of the answer,
// chosen from those an endpoint offers by the Accept header, and the name of
// the uploaded file from Content-Disposition.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sdcserve {

// The offered type the Accept header prefers (by its q values, the most
// specific range deciding for each type; on a tie the type offered first).
// An empty header, or one that accepts none of them, gets the first: a
// client that asks for something else still gets an answer it can look at,
// rather than a 406 it cannot.
[[nodiscard]] std::string_view ChooseMediaType(std::string_view accept, const std::vector<std::string_view>& offered);

// The file name a Content-Disposition header gives: filename*= (RFC 5987,
// UTF-8 or ISO-8859-1, percent-encoded) before filename= (quoted or a bare
// token), as UTF-8; empty when there is none.
[[nodiscard]] std::string DispositionFileName(std::string_view header);

// The text with its %HH escapes decoded to the bytes they stand for; a '%'
// without two hex digits after it stays as it is.
[[nodiscard]] std::string PercentDecoded(std::string_view text);

}  // namespace sdcserve
