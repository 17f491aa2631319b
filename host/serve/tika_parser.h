// The parser that ingestion pipelines reach over HTTP: the part of Apache
// Tika's server protocol they use (/tika, /rmeta, /meta, /detect/stream,
// /version), answered for StarOffice Calc documents. Plain functions from a
// request to an answer, with no HTTP library in them: the server routes the
// request here and sends back what comes out.
#pragma once

#include "archive/read_document.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdcserve {

struct ParserRequest {
    std::string method;              // "PUT", "GET"
    std::string path;                // "/tika", "/rmeta/text", ...; a query after '?' is ignored
    std::string accept;              // the Accept header, may be empty
    std::string contentDisposition;  // the Content-Disposition header, may be empty (its filename is the resourceName)
    std::string contentType;         // the Content-Type header, may be empty
    std::string_view body;           // the whole request body (the server has already limited its size)
};

struct ParserResponse {
    int status = 200;
    std::string contentType;                                   // e.g. "text/plain; charset=UTF-8"
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, values printable ASCII
    std::string body;
};

// The command's conversion limits apply to every upload.
struct ParserSettings {
    sdctool::ReadSettings read;
    std::string encoding = sdchost::kDefaultDocumentEncoding;  // the documents' 8-bit character set, as --encoding
};

// The media type these documents carry in Tika's registry, and what any
// other body is.
inline constexpr std::string_view kCalcMediaType = "application/vnd.stardivision.calc";
inline constexpr std::string_view kUnknownMediaType = "application/octet-stream";

// True for the paths the parser answers, with the method it answers them with.
[[nodiscard]] bool IsParserRoute(std::string_view method, std::string_view path);
// True for a path the parser answers with some method: the server answers
// another method there with AnswerParser's 405.
[[nodiscard]] bool IsParserPath(std::string_view path);

// Reads the body (for the PUT routes) and answers. Safe to call from many
// threads at once.
[[nodiscard]] ParserResponse AnswerParser(const ParserRequest& request, const ParserSettings& settings);

}  // namespace sdcserve
