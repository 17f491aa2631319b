#include "serve/tika_parser.h"

#include "archive/encoding_check.h"
#include "archive/message_text.h"
#include "charset/text_decoder.h"
#include "compound/compound_storage.h"
#include "render/json_renderer.h"
#include "render/text_renderer.h"
#include "serve/tika_markup.h"
#include "serve/tika_metadata.h"
#include "serve/tika_request.h"

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>

#ifndef SDCFILTER_VERSION
#define SDCFILTER_VERSION "unknown"
#endif

namespace sdcserve {
namespace {

constexpr std::string_view kPlainText = "text/plain";
constexpr std::string_view kHtml = "text/html";
// The same page for clients that ask for it as XML.
constexpr std::string_view kXhtml = "application/xhtml+xml";
constexpr std::string_view kXml = "text/xml";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kCsv = "text/csv";
constexpr std::string_view kUtf8 = "; charset=UTF-8";

// A name for the upload in messages when the client gave none.
constexpr std::string_view kUnnamedUpload = "upload";
// A warning goes into a header too, cut to a length every client takes.
constexpr size_t kLongestWarningHeader = 1024;
constexpr std::string_view kWarningHeader = "X-Sdcfilter-Warning";

// Every compound file begins with these eight bytes.
constexpr std::array<unsigned char, 8> kCompoundSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The stream that makes a compound file a StarOffice Calc document: the
// filter reads the sheets from it and refuses a document without it.
constexpr std::string_view kCalcStream = "StarCalcDocument";

enum class Endpoint {
    greeting,     // GET /tika
    version,      // GET /version
    tika,         // PUT /tika: text, XHTML or JSON by Accept
    tikaText,     // PUT /tika/text
    tikaHtml,     // PUT /tika/html
    rmetaMarkup,  // PUT /rmeta, /rmeta/xml, /rmeta/html: the content as XHTML
    rmetaText,    // PUT /rmeta/text
    rmetaIgnore,  // PUT /rmeta/ignore: no content
    meta,         // PUT /meta
    metaKey,      // PUT /meta/KEY
    detect,       // PUT /detect/stream
};

struct Route {
    std::string_view method;
    std::string_view path;
    Endpoint endpoint;
};

constexpr std::array kRoutes = {
    Route{"GET", "/tika", Endpoint::greeting},
    Route{"GET", "/version", Endpoint::version},
    Route{"PUT", "/tika", Endpoint::tika},
    Route{"PUT", "/tika/text", Endpoint::tikaText},
    Route{"PUT", "/tika/html", Endpoint::tikaHtml},
    Route{"PUT", "/rmeta", Endpoint::rmetaMarkup},
    Route{"PUT", "/rmeta/xml", Endpoint::rmetaMarkup},
    Route{"PUT", "/rmeta/html", Endpoint::rmetaMarkup},
    Route{"PUT", "/rmeta/text", Endpoint::rmetaText},
    Route{"PUT", "/rmeta/ignore", Endpoint::rmetaIgnore},
    Route{"PUT", "/meta", Endpoint::meta},
    Route{"PUT", "/detect/stream", Endpoint::detect},
};

constexpr std::string_view kMetaKeyPrefix = "/meta/";

std::string_view WithoutQuery(std::string_view path) { return path.substr(0, path.find('?')); }

// The key of a /meta/KEY path, or nothing for any other path.
std::optional<std::string_view> MetaKey(std::string_view path) {
    if (path.size() <= kMetaKeyPrefix.size() || path.substr(0, kMetaKeyPrefix.size()) != kMetaKeyPrefix) {
        return std::nullopt;
    }
    const std::string_view key = path.substr(kMetaKeyPrefix.size());
    if (key.find('/') != std::string_view::npos) return std::nullopt;
    return key;
}

std::optional<Endpoint> FindEndpoint(std::string_view method, std::string_view path) {
    path = WithoutQuery(path);
    for (const Route& route : kRoutes) {
        if (route.method == method && route.path == path) return route.endpoint;
    }
    if (method == "PUT" && MetaKey(path)) return Endpoint::metaKey;
    return std::nullopt;
}

// A path segment's %HH escapes decoded ("dc%3Atitle" is "dc:title").
std::string DecodedSegment(std::string_view segment) { return sdchost::ValidUtf8(PercentDecoded(segment)); }

ParserResponse TextAnswer(int status, std::string text) {
    ParserResponse response;
    response.status = status;
    response.contentType = std::string(kPlainText) + std::string(kUtf8);
    response.body = std::move(text);
    return response;
}

bool HasCompoundSignature(std::string_view body) {
    return body.size() >= kCompoundSignature.size() &&
           std::equal(kCompoundSignature.begin(), kCompoundSignature.end(), body.begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// The body's bytes as the reader takes them, read where they lie: the
// request outlives every read of it.
std::span<const uint8_t> BytesOf(std::string_view body) {
    return {reinterpret_cast<const uint8_t*>(body.data()), body.size()};
}

// A compound file with the stream the filter reads the sheets from.
bool IsCalcDocument(std::string_view body) {
    if (!HasCompoundSignature(body)) return false;
    std::string error;
    const auto storage = sdchost::CompoundStorage::OpenImage(BytesOf(body), error);
    if (storage == nullptr) return false;
    // By the directory's names: a stream's bytes are not needed to know it is there.
    const std::vector<std::string> names = storage->StreamNames();
    return std::find(names.begin(), names.end(), kCalcStream) != names.end();
}

// A stream that appends to a string: the answer's text is built where it
// will be sent from, without the copies a string stream makes of it.
class AppendingBuffer final : public std::streambuf {
public:
    explicit AppendingBuffer(std::string& text) : text_(text) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text_.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::string& text_;
};

// Room kept for an answer's content ahead: about the document's own size,
// which its text rarely passes, so that the content is seldom moved as it
// grows; no more than this, whatever the upload.
constexpr size_t kMostContentReserved = size_t{64} << 20;

// What of the document an answer needs besides its metadata.
enum class ContentForm {
    none,
    text,
    markup
};

// Keeps the header and writes the sheets' content as they arrive, one sheet
// in memory at a time.
class UploadListener final : public sdchost::DocumentListener {
public:
    UploadListener(ContentForm form, size_t documentSize)
        : form_(form), textBuffer_(content_), textStream_(&textBuffer_), text_(textStream_, sdchost::DateStyle::iso) {
        if (form != ContentForm::none) content_.reserve(std::min(documentSize, kMostContentReserved));
    }

    void OnHeader(const sdchost::DocumentHeader& header) override {
        header_ = header;
        style_.dateBase = header.dateBase;
        text_.OnHeader(header);
    }
    bool OnSheetStart(const sdchost::SheetSummary& summary) override {
        (void)summary;
        return form_ != ContentForm::none;
    }
    void OnSheet(sdchost::Sheet& sheet) override {
        if (form_ == ContentForm::text) text_.OnSheet(sheet);
        if (form_ == ContentForm::markup) AppendXhtmlSheet(content_, sheet, style_);
    }

    [[nodiscard]] const sdchost::DocumentHeader& header() const { return header_; }
    // The text, or the sheets' <div>s.
    [[nodiscard]] std::string TakeContent() {
        textStream_.flush();
        return std::move(content_);
    }

private:
    ContentForm form_;
    sdchost::DocumentHeader header_;
    sdchost::ValueStyle style_;
    std::string content_;
    AppendingBuffer textBuffer_;
    std::ostream textStream_;
    sdchost::TextListener text_;
};

// A document read from an upload, or why it could not be.
struct Upload {
    std::optional<ParserResponse> failure;
    TikaMetadata metadata;
    std::string content;
    std::vector<std::string> warnings;
};

// The message without the name in front: the key already belongs to this upload.
std::string WithoutName(const std::string& message, const std::string& name) {
    const std::string prefix = sdctool::QuotedName(name) + ": ";
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

Upload ReadUpload(const ParserRequest& request, const ParserSettings& settings, ContentForm form) {
    Upload upload;
    const std::string resourceName = DispositionFileName(request.contentDisposition);
    const std::string name = resourceName.empty() ? std::string(kUnnamedUpload) : resourceName;
    if (!HasCompoundSignature(request.body)) {
        upload.failure =
            TextAnswer(415, sdctool::QuotedName(name) + ": not a StarOffice Calc document (not a compound file)\n");
        return upload;
    }
    std::string error;
    auto decoder = sdchost::TextDecoder::Create(settings.encoding, error);
    if (decoder && !sdctool::IsSingleByte(*decoder)) {
        decoder.reset();
        error = "the encoding " + settings.encoding + " is no single-byte character set";
    }
    if (!decoder) {
        upload.failure = TextAnswer(500, "the parser's encoding cannot be used: " + error + "\n");
        return upload;
    }
    UploadListener listener(form, request.body.size());
    sdctool::DocumentResult result;
    const sdctool::DocumentResult failed = sdctool::FailureOf(name, [&] {
        result = sdctool::ReadDocumentImage(BytesOf(request.body), name, sdctool::LinkedFilter(), listener, *decoder,
                                            settings.read);
    });
    if (failed.status != sdctool::kExitSuccess) result = failed;

    switch (result.status) {
    case sdctool::kExitSuccess:
    case sdctool::kExitDamaged:
    case sdctool::kExitNoSheet: break;
    case sdctool::kExitUnreadable:
    case sdctool::kExitNotCalc:
        // Not ours at all, or ours and unreadable: the client is told which.
        upload.failure = TextAnswer(IsCalcDocument(request.body) ? 422 : 415, result.message + "\n");
        return upload;
    case sdctool::kExitProtected:
    case sdctool::kExitLimit: upload.failure = TextAnswer(422, result.message + "\n"); return upload;
    default: upload.failure = TextAnswer(500, result.message + "\n"); return upload;
    }
    upload.metadata.Add(kContentTypeKey, kCalcMediaType);
    if (!resourceName.empty()) upload.metadata.Add(kResourceNameKey, resourceName);
    upload.metadata.Add(kParsedByKey, kParserName);
    AddDocumentProperties(upload.metadata, listener.header());
    if (result.status != sdctool::kExitSuccess) upload.warnings.push_back(WithoutName(result.message, name));
    if (!result.warning.empty()) upload.warnings.push_back(WithoutName(result.warning, name));
    for (const std::string& warning : upload.warnings) upload.metadata.Add(kWarningKey, warning);
    upload.content = listener.TakeContent();
    return upload;
}

ParserResponse Answer(Upload& upload, std::string_view mediaType, std::string body) {
    ParserResponse response;
    response.contentType = std::string(mediaType) + std::string(kUtf8);
    response.body = std::move(body);
    for (const std::string& warning : upload.warnings) {
        std::string value = sdchost::EscapedBytes(warning);
        if (value.size() > kLongestWarningHeader) value = value.substr(0, kLongestWarningHeader - 3) + "...";
        response.headers.emplace_back(kWarningHeader, std::move(value));
    }
    return response;
}

// The recursive answer's list: the document alone, as it embeds nothing.
std::string MetadataList(const TikaMetadata& metadata, const std::string* content = nullptr) {
    std::string out = "[";
    AppendMetadataObject(out, metadata, content);
    out.push_back(']');
    return out;
}

ParserResponse AnswerDocument(const ParserRequest& request, const ParserSettings& settings, Endpoint endpoint) {
    std::vector<std::string_view> offered;
    switch (endpoint) {
    case Endpoint::tika: offered = {kPlainText, kHtml, kJson, kXhtml, kXml}; break;
    case Endpoint::tikaText: offered = {kPlainText, kJson}; break;
    case Endpoint::tikaHtml: offered = {kHtml, kJson, kXhtml, kXml}; break;
    case Endpoint::meta: offered = {kJson, kCsv}; break;
    case Endpoint::metaKey: offered = {kPlainText, kJson, kCsv}; break;
    default: offered = {kJson}; break;
    }
    const std::string_view mediaType = ChooseMediaType(request.accept, offered);
    const bool markup =
        endpoint == Endpoint::rmetaMarkup || endpoint == Endpoint::tikaHtml ||
        (endpoint == Endpoint::tika && (mediaType == kHtml || mediaType == kXhtml || mediaType == kXml));
    const bool text = endpoint == Endpoint::rmetaText || endpoint == Endpoint::tikaText ||
                      (endpoint == Endpoint::tika && (mediaType == kPlainText || mediaType == kJson));
    Upload upload =
        ReadUpload(request, settings, markup ? ContentForm::markup : (text ? ContentForm::text : ContentForm::none));
    if (upload.failure) return std::move(*upload.failure);
    if (markup) upload.content = XhtmlDocument(upload.metadata, upload.content);

    switch (endpoint) {
    case Endpoint::tika:
    case Endpoint::tikaText:
    case Endpoint::tikaHtml:
        if (mediaType == kJson) return Answer(upload, kJson, MetadataJson(upload.metadata, &upload.content));
        return Answer(upload, mediaType, std::move(upload.content));
    case Endpoint::rmetaMarkup:
    case Endpoint::rmetaText: return Answer(upload, kJson, MetadataList(upload.metadata, &upload.content));
    case Endpoint::rmetaIgnore: return Answer(upload, kJson, MetadataList(upload.metadata));
    case Endpoint::meta:
        if (mediaType == kCsv) return Answer(upload, kCsv, MetadataCsv(upload.metadata));
        return Answer(upload, kJson, MetadataJson(upload.metadata));
    case Endpoint::metaKey: {
        const std::string key = DecodedSegment(*MetaKey(WithoutQuery(request.path)));
        const std::vector<std::string>* values = upload.metadata.Find(key);
        if (values == nullptr) return TextAnswer(404, "the document has no metadata under " + key + "\n");
        TikaMetadata only;
        for (const std::string& value : *values) only.Add(key, value);
        if (mediaType == kJson) return Answer(upload, kJson, MetadataJson(only));
        if (mediaType == kCsv) return Answer(upload, kCsv, MetadataCsv(only));
        std::string lines;
        for (const std::string& value : *values) lines += value + "\n";
        return Answer(upload, kPlainText, std::move(lines));
    }
    default: return TextAnswer(500, "no answer for this route\n");
    }
}

}  // namespace

bool IsParserRoute(std::string_view method, std::string_view path) { return FindEndpoint(method, path).has_value(); }

bool IsParserPath(std::string_view path) { return IsParserRoute("GET", path) || IsParserRoute("PUT", path); }

ParserResponse AnswerParser(const ParserRequest& request, const ParserSettings& settings) {
    const std::optional<Endpoint> endpoint = FindEndpoint(request.method, request.path);
    if (!endpoint) {
        if (!IsParserPath(request.path)) return TextAnswer(404, "no such parser endpoint\n");
        ParserResponse response = TextAnswer(405, "this endpoint does not answer " + request.method + "\n");
        std::string allowed;
        for (const std::string_view method : {"GET", "PUT"}) {
            if (!IsParserRoute(method, request.path)) continue;
            if (!allowed.empty()) allowed += ", ";
            allowed += method;
        }
        response.headers.emplace_back("Allow", allowed);
        return response;
    }
    switch (*endpoint) {
    // Clients check that the server is up with GET /tika, some by the
    // words "Tika Server" and "Please PUT" of the Apache server's
    // greeting: this one keeps those words and says what it is.
    case Endpoint::greeting:
        return TextAnswer(
            200, "This is Tika Server-compatible sdcfilter " SDCFILTER_VERSION " (not Apache Tika). Please PUT\n");
    case Endpoint::version: return TextAnswer(200, "sdcfilter " SDCFILTER_VERSION " (Tika-compatible parser)");
    case Endpoint::detect:
        return TextAnswer(200, std::string(IsCalcDocument(request.body) ? kCalcMediaType : kUnknownMediaType));
    default: return AnswerDocument(request, settings, *endpoint);
    }
}

}  // namespace sdcserve
