// A document's metadata as Tika names it: keys such as "dc:title" and
// "dcterms:created", each with one or more text values, in the order they
// were added; and the two ways the protocol writes them, a JSON object and
// CSV lines.
#pragma once

#include "model/document_model.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdcserve {

// Keys of the protocol itself.
inline constexpr std::string_view kContentTypeKey = "Content-Type";
inline constexpr std::string_view kResourceNameKey = "resourceName";
inline constexpr std::string_view kParsedByKey = "X-TIKA:Parsed-By";
inline constexpr std::string_view kContentKey = "X-TIKA:content";
// What was read of a document that is damaged, or what the storage layer said
// while reading it: the document was read all the same.
inline constexpr std::string_view kWarningKey = "X-TIKA:EXCEPTION:warn";
// The name this parser goes by under X-TIKA:Parsed-By.
inline constexpr std::string_view kParserName = "sdcfilter";

class TikaMetadata {
public:
    // Adds a value under `key`, after the values already there.
    void Add(std::string_view key, std::string_view value);
    // Adds the value only when the key has none yet (a property a document
    // sends twice keeps its first value, as the command's JSON does).
    void AddFirst(std::string_view key, std::string_view value);

    [[nodiscard]] const std::vector<std::string>* Find(std::string_view key) const;
    [[nodiscard]] const std::vector<std::pair<std::string, std::vector<std::string>>>& entries() const {
        return entries_;
    }

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
};

// The document's properties under Tika's keys: only those the document has.
void AddDocumentProperties(TikaMetadata& metadata, const sdchost::DocumentHeader& header);

// "PT9H5M7S" for the editing time "09:05:07"; any other text as it is.
[[nodiscard]] std::string IsoDuration(std::string_view time);

// The members of a JSON object, without its braces: a key with one value
// has a string, a key with several an array of strings.
void AppendMetadataMembers(std::string& out, const TikaMetadata& metadata);
// The whole object; with `content` its "X-TIKA:content" member last.
void AppendMetadataObject(std::string& out, const TikaMetadata& metadata, const std::string* content = nullptr);
[[nodiscard]] std::string MetadataJson(const TikaMetadata& metadata, const std::string* content = nullptr);
// One CSV record per key: the key, then its values, every field quoted.
[[nodiscard]] std::string MetadataCsv(const TikaMetadata& metadata);

}  // namespace sdcserve
