/*
 * Gathers a document's metadata under Tika's keys and writes it as JSON or CSV.
 * AddDocumentProperties looks up the key of each stored property and adds the value to a
 * TikaMetadata, which keeps its keys in the order they were first added; the writers follow that
 * order. A key that is already present is left alone, so what a caller adds before the document's
 * properties wins. Text goes through ValidUtf8 when it is written, not when it is stored.
 */
#include "serve/tika_metadata.h"

#include "charset/text_decoder.h"
#include "model/property_names.h"
#include "render/json_renderer.h"
#include "render/value_text.h"

#include <sdcfilter/sdcfilter.h>

#include <array>

namespace sdcserve {
namespace {

// Tika's keys for the properties a StarOffice document stores, where the
// metadata standards it follows have one: Dublin Core (dc:, dcterms:), its
// "meta:" keys of office documents, and "cp:" for the revision.
struct PropertyKey {
    uint32_t number;
    std::string_view key;
};

// The order is free, as KeyOf compares numbers one by one, but a second entry for the same number
// would never be reached.
constexpr std::array kPropertyKeys = {
    PropertyKey{SDC_PROP_AUTHOR, "dc:creator"},           PropertyKey{SDC_PROP_CREATED, "dcterms:created"},
    PropertyKey{SDC_PROP_CHANGED_BY, "meta:last-author"}, PropertyKey{SDC_PROP_CHANGED, "dcterms:modified"},
    PropertyKey{SDC_PROP_PRINTED, "meta:print-date"},     PropertyKey{SDC_PROP_TITLE, "dc:title"},
    PropertyKey{SDC_PROP_SUBJECT, "dc:subject"},          PropertyKey{SDC_PROP_COMMENT, "dc:description"},
    PropertyKey{SDC_PROP_KEYWORDS, "meta:keyword"},       PropertyKey{SDC_PROP_EDITING_TIME, "meta:editing-duration"},
    PropertyKey{SDC_PROP_REVISION, "cp:revision"},
};

// User-defined fields go under "custom:" and their name, as Tika writes the
// custom properties of office documents.
constexpr std::string_view kCustomPrefix = "custom:";

const PropertyKey* KeyOf(uint32_t number) {
    for (const PropertyKey& known : kPropertyKeys) {
        if (known.number == number) return &known;
    }
    return nullptr;
}

}  // namespace

// Keeps one entry per key, which the JSON writer needs to avoid repeated member names. Equal
// values are not merged: adding the same one twice stores it twice.
void TikaMetadata::Add(std::string_view key, std::string_view value) {
    for (auto& [name, values] : entries_) {
        if (name == key) {
            values.emplace_back(value);
            return;
        }
    }
    entries_.emplace_back(std::string(key), std::vector<std::string>{std::string(value)});
}

// A later value is dropped even when it differs, so a property stored twice keeps its first value.
void TikaMetadata::AddFirst(std::string_view key, std::string_view value) {
    if (Find(key) == nullptr) Add(key, value);
}

// The result points into the entries and is no copy, so use it before adding anything more.
const std::vector<std::string>* TikaMetadata::Find(std::string_view key) const {
    for (const auto& [name, values] : entries_) {
        if (name == key) return &values;
    }
    return nullptr;
}

// Turns "01:05:09" into "PT1H5M9S" and returns text of any other form unchanged. Only the form is
// checked, not the range: "00:90:00" gives "PT0H90M0S".
std::string IsoDuration(std::string_view time) {
    const auto digit = [&](size_t i) { return time[i] >= '0' && time[i] <= '9'; };
    // The length is tested first, so the indexed reads that follow stay inside the text.
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4) ||
        !digit(6) || !digit(7)) {
        return std::string(time);
    }
    // Going through a number drops the leading zero: "05" becomes "5".
    const auto two = [&](size_t i) { return std::to_string((time[i] - '0') * 10 + (time[i + 1] - '0')); };
    return "PT" + two(0) + "H" + two(3) + "M" + two(6) + "S";
}

void AddDocumentProperties(TikaMetadata& metadata, const sdchost::DocumentHeader& header) {
    for (const sdchost::Property& property : header.properties) {
        const sdchost::PropertyName name = sdchost::NameOfProperty(property.number);
        if (name.shape == sdchost::PropertyShape::userField) {
            // A field without a name still has its place: its number.
            const std::string field =
                property.fieldName.empty() ? "field" + std::to_string(name.userField) : property.fieldName;
            // The prefix keeps a field the user named "dc:title" apart from the real title. A
            // nameless field with number 2 becomes "custom:field2".
            metadata.AddFirst(std::string(kCustomPrefix) + field, property.value);
            continue;
        }
        const PropertyKey* known = KeyOf(property.number);
        if (known == nullptr) continue;  // a number no standard key stands for
        switch (name.shape) {
        case sdchost::PropertyShape::date:
            metadata.AddFirst(known->key, sdchost::IsoPropertyDate(property.value));
            break;
        case sdchost::PropertyShape::text:
            // The editing time arrives as text like the title does, so its number, not its shape,
            // selects the conversion.
            metadata.AddFirst(known->key,
                              property.number == SDC_PROP_EDITING_TIME ? IsoDuration(property.value) : property.value);
            break;
        case sdchost::PropertyShape::number:
        case sdchost::PropertyShape::userField: metadata.AddFirst(known->key, property.value); break;
        }
    }
}

// Writes the members without braces, so that the caller can add its own to the same object. A key
// with one value gets a plain string, one with several an array, so readers must expect both.
void AppendMetadataMembers(std::string& out, const TikaMetadata& metadata) {
    bool first = true;
    for (const auto& [key, values] : metadata.entries()) {
        if (!first) out.push_back(',');
        first = false;
        sdchost::AppendJsonString(out, sdchost::ValidUtf8(key));
        out.push_back(':');
        if (values.size() == 1) {
            sdchost::AppendJsonString(out, sdchost::ValidUtf8(values.front()));
            continue;
        }
        out.push_back('[');
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out.push_back(',');
            sdchost::AppendJsonString(out, sdchost::ValidUtf8(values[i]));
        }
        out.push_back(']');
    }
}

// A null `content` leaves the member out, while an empty string still writes it with an empty
// value.
void AppendMetadataObject(std::string& out, const TikaMetadata& metadata, const std::string* content) {
    constexpr size_t kRoomForMembers = 4096;
    // A text's escapes make it a little longer, seldom more.
    if (content != nullptr) out.reserve(out.size() + content->size() + content->size() / 8 + kRoomForMembers);
    // `out` may already hold text, so its length is remembered here. Anything beyond the brace
    // later shows that a member was written and a comma is due.
    const size_t start = out.size();
    out.push_back('{');
    AppendMetadataMembers(out, metadata);
    if (content != nullptr) {
        if (out.size() > start + 1) out.push_back(',');
        sdchost::AppendJsonString(out, kContentKey);
        out.push_back(':');
        sdchost::AppendJsonString(out, sdchost::ValidUtf8(*content));
    }
    out.push_back('}');
}

std::string MetadataJson(const TikaMetadata& metadata, const std::string* content) {
    std::string out;
    AppendMetadataObject(out, metadata, content);
    return out;
}

namespace {

// Quoted whatever it holds, a quote doubled: line breaks in a value stay
// inside its field.
void AppendCsvField(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : sdchost::ValidUtf8(text)) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

// One record per key, the key first and then its values, so records differ in their number of
// fields. There is no heading record, and empty metadata gives an empty string.
std::string MetadataCsv(const TikaMetadata& metadata) {
    std::string out;
    for (const auto& [key, values] : metadata.entries()) {
        AppendCsvField(out, key);
        for (const std::string& value : values) {
            out.push_back(',');
            AppendCsvField(out, value);
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace sdcserve
