/*
 * Turns a property number into the name, shape and user field position the host shows, trying a
 * fixed table first, then the range of user fields, and last a name built from the number itself,
 * so that every number gets an answer.
 */
#include "model/property_names.h"

#include <sdcfilter/sdcfilter.h>

#include <array>

namespace sdchost {
namespace {

struct KnownProperty {
    uint32_t number;
    const char* name;
    PropertyShape shape;
};

// The array's size follows from its entries, so a new property needs only a line here.
constexpr std::array kKnownProperties = {
    KnownProperty{SDC_PROP_AUTHOR, "author", PropertyShape::text},
    KnownProperty{SDC_PROP_CREATED, "created", PropertyShape::date},
    KnownProperty{SDC_PROP_CHANGED_BY, "modifiedBy", PropertyShape::text},
    KnownProperty{SDC_PROP_CHANGED, "modified", PropertyShape::date},
    KnownProperty{SDC_PROP_PRINTED, "printed", PropertyShape::date},
    KnownProperty{SDC_PROP_TITLE, "title", PropertyShape::text},
    KnownProperty{SDC_PROP_SUBJECT, "subject", PropertyShape::text},
    KnownProperty{SDC_PROP_COMMENT, "comment", PropertyShape::text},
    KnownProperty{SDC_PROP_KEYWORDS, "keywords", PropertyShape::text},
    KnownProperty{SDC_PROP_EDITING_TIME, "editingTime", PropertyShape::text},
    KnownProperty{SDC_PROP_REVISION, "revision", PropertyShape::number},
};

constexpr uint32_t kFirstUserField = SDC_PROP_USER_FIELD_1;
// Counts both ends, which takes the user field numbers to be consecutive.
constexpr uint32_t kUserFields = SDC_PROP_USER_FIELD_4 - SDC_PROP_USER_FIELD_1 + 1;

}  // namespace

PropertyName NameOfProperty(uint32_t number) {
    // The first match wins, so an entry here would also take precedence over the user field range
    // below.
    for (const KnownProperty& known : kKnownProperties) {
        if (known.number == number) return {known.name, known.shape, 0};
    }
    if (number >= kFirstUserField && number < kFirstUserField + kUserFields) {
        // Positions count from 1: kFirstUserField + 2 gives 3, leaving 0 to mean no user field.
        return {"userFields", PropertyShape::userField, number - kFirstUserField + 1};
    }
    // An unknown number is no error; its digits keep the names of two such properties apart.
    return {"property" + std::to_string(number), PropertyShape::text, 0};
}

}  // namespace sdchost
