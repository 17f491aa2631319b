/*
 * Sorts a document header's numbered properties into the fixed members of WorkbookProperties, with
 * a list of named extras for what has no member. WorkbookPropertiesOf goes through the header once
 * for the built-in properties, then appends a revision that is no number, the user fields and the
 * stored versions, in that order. The order matters: the set of names already used is built
 * between the passes, and the user fields are checked against it. AddOriginalSheetName appends to
 * the same list and relies on its names having been kept free.
 */
#include "render/workbook_properties.h"

#include "model/property_names.h"
#include "render/value_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace sdchost {
namespace {

// Empty text is refused explicitly, because all_of is true for an empty range. Only ASCII digits
// count, whatever the locale.
bool Digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks neither digits nor overflow; the callers here pass pieces of two or four characters. "31"
// gives 3, then 3 * 10 + 1 = 31.
int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The revision is a 16-bit count; longer digit runs are kept as text.
constexpr size_t kLongestRevision = 9;

// Where the properties every workbook format has a place for go, by the names
// the host gives them.
struct TextPlace {
    std::string_view name;
    std::string WorkbookProperties::*member;
};
// A built-in name found in neither this table nor kDatePlaces, and other than "revision", ends up
// in `extra`, so a row here is all it takes to send a text property to a member.
const std::array kTextPlaces = {
    TextPlace{"title", &WorkbookProperties::title},
    TextPlace{"subject", &WorkbookProperties::subject},
    TextPlace{"author", &WorkbookProperties::author},
    TextPlace{"modifiedBy", &WorkbookProperties::modifiedBy},
    TextPlace{"keywords", &WorkbookProperties::keywords},
    TextPlace{"comment", &WorkbookProperties::comment},
    TextPlace{"editingTime", &WorkbookProperties::editingTime},
};
struct DatePlace {
    std::string_view name;
    std::optional<CalendarDate> WorkbookProperties::*member;
};
const std::array kDatePlaces = {
    DatePlace{"created", &WorkbookProperties::created},
    DatePlace{"modified", &WorkbookProperties::modified},
    DatePlace{"printed", &WorkbookProperties::printed},
};

void AddText(WorkbookProperties& properties, std::string name, std::string text) {
    ExtraProperty extra;
    extra.name = std::move(name);
    extra.text = std::move(text);
    properties.extra.push_back(std::move(extra));
}

// Whether `name` is "<prefix>N<suffix>", N a number from 1.
bool NumberedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The size must exceed prefix and suffix together: that leaves at least one character for N
    // and keeps the subtractions below from wrapping around.
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix) {
        return false;
    }
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // std::to_string writes no leading zeros, so "version01Name" cannot clash and stays free for a
    // user field, while "version1Name" matches.
    return Digits(number) && number.front() != '0';
}

// The names this program gives properties of its own (a renamed sheet's
// original name, a stored version's parts): a user field of such a name
// would take the place of the property the name belongs to.
bool OwnName(std::string_view name) {
    // These patterns must stay in step with the names AddOriginalSheetName and AddVersions build.
    // They hold for every N, so "version9Name" is reserved even in a document with two versions.
    return NumberedName(name, "sheet", "OriginalName") || NumberedName(name, "version", "Name") ||
           NumberedName(name, "version", "Comment") || NumberedName(name, "version", "Date");
}

void AddUserFields(WorkbookProperties& properties, const DocumentHeader& header, std::set<std::string>& names) {
    for (const Property& property : header.properties) {
        const PropertyName name = NameOfProperty(property.number);
        if (name.shape != PropertyShape::userField) continue;
        std::string extraName = property.fieldName;
        if (extraName.empty() || names.count(extraName) > 0 || OwnName(extraName)) {
            // The field's own number tells apart fields that share a name: if fields 1 and 2 are
            // both called "Client", the first keeps "Client" and the second becomes "userField2".
            extraName = "userField" + std::to_string(name.userField);
        }
        if (!names.insert(extraName).second) continue;  // a field sent twice keeps its first value
        AddText(properties, std::move(extraName), property.value);
    }
}

void AddVersions(WorkbookProperties& properties, const DocumentHeader& header) {
    for (size_t i = 0; i < header.versions.size(); ++i) {
        const VersionEntry& version = header.versions[i];
        // N is the entry's place in the list, counted before its parts are looked at, so a version
        // with nothing to show still uses up its number and the later ones keep theirs.
        const std::string prefix = "version" + std::to_string(i + 1);
        if (!version.name.empty()) AddText(properties, prefix + "Name", version.name);
        if (!version.comment.empty()) AddText(properties, prefix + "Comment", version.comment);
        // A date that parses is stored as a typed date; other text is kept as it is under the same
        // name, and an empty one adds nothing.
        if (const auto date = PropertyDate(version.date)) {
            ExtraProperty extra;
            extra.name = prefix + "Date";
            extra.kind = ExtraProperty::Kind::date;
            extra.date = *date;
            properties.extra.push_back(std::move(extra));
        } else if (!version.date.empty()) {
            AddText(properties, prefix + "Date", version.date);
        }
    }
}

}  // namespace

std::string CalendarDate::Iso() const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::optional<CalendarDate> PropertyDate(std::string_view text) {
    const std::string iso = IsoPropertyDate(text);
    // IsoPropertyDate handing the text back unchanged is taken to mean it was no date. The length
    // of ten makes the fixed offsets below valid: "2008-12-31" is cut at 0, 5 and 8 into 2008, 12
    // and 31.
    if (iso == text || iso.size() != 10) return std::nullopt;  // not a date text
    CalendarDate date{Number(iso.substr(0, 4)), Number(iso.substr(5, 2)), Number(iso.substr(8, 2))};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
    return date;
}

std::optional<ClockTime> PropertyClockTime(std::string_view text) {
    // The size test comes first so that the indexing and the substr calls stay in range. Only the
    // shape is checked, so "30:15:00" is accepted as 30 hours.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !Digits(text.substr(0, 2)) ||
        !Digits(text.substr(3, 2)) || !Digits(text.substr(6, 2))) {
        return std::nullopt;
    }
    return ClockTime{Number(text.substr(0, 2)), Number(text.substr(3, 2)), Number(text.substr(6, 2))};
}

WorkbookProperties WorkbookPropertiesOf(const DocumentHeader& header) {
    WorkbookProperties properties;
    std::set<std::string> seen;  // a property sent twice keeps its first value
    std::optional<std::string> revisionText;
    for (const Property& property : header.properties) {
        const PropertyName name = NameOfProperty(property.number);
        // User fields are skipped before the insert, so they never use up a built-in property's
        // name; AddUserFields deals with them later.
        if (name.shape == PropertyShape::userField || !seen.insert(name.name).second) continue;
        const std::string& value = property.value;
        if (const auto text = std::find_if(kTextPlaces.begin(), kTextPlaces.end(),
                                           [&](const TextPlace& place) { return name.name == place.name; });
            text != kTextPlaces.end()) {
            properties.*(text->member) = value;
        } else if (const auto date = std::find_if(kDatePlaces.begin(), kDatePlaces.end(),
                                                  [&](const DatePlace& place) { return name.name == place.name; });
                   date != kDatePlaces.end()) {
            properties.*(date->member) = PropertyDate(value);
        } else if (name.name == "revision" && Digits(value) && value.size() <= kLongestRevision) {
            // At most nine digits get here, so stoll cannot overflow. Leading zeros are lost:
            // "007" becomes 7.
            properties.revision = std::stoll(value);
        } else if (name.name == "revision") {
            revisionText = value;
        } else {
            AddText(properties, name.name, value);
        }
    }
    // "revision" is reserved even when the number went to its own member or the document has none,
    // so a user field of that name becomes "userFieldN".
    std::set<std::string> names{"revision"};
    for (const ExtraProperty& extra : properties.extra) names.insert(extra.name);
    if (revisionText) AddText(properties, "revision", *revisionText);
    AddUserFields(properties, header, names);
    AddVersions(properties, header);
    return properties;
}

void AddOriginalSheetName(WorkbookProperties& properties, uint32_t position, const std::string& original) {
    // The position is widened before adding 1, so that the largest uint32_t gives 4294967296
    // instead of wrapping to 0.
    AddText(properties, "sheet" + std::to_string(uint64_t{position} + 1) + "OriginalName", original);
}

}  // namespace sdchost
