#include "model/property_names.h"

#include <array>

namespace sdchost {
namespace {

struct KnownProperty {
    uint32_t number;
    const char* name;
    PropertyShape shape;
};

constexpr std::array kKnownProperties = {
    KnownProperty{38, "author", PropertyShape::text},      KnownProperty{23, "created", PropertyShape::date},
    KnownProperty{3, "modifiedBy", PropertyShape::text},   KnownProperty{46, "modified", PropertyShape::date},
    KnownProperty{33, "printed", PropertyShape::date},     KnownProperty{6, "title", PropertyShape::text},
    KnownProperty{5, "subject", PropertyShape::text},      KnownProperty{1, "comment", PropertyShape::text},
    KnownProperty{2, "keywords", PropertyShape::text},     KnownProperty{28, "editingTime", PropertyShape::text},
    KnownProperty{48, "revision", PropertyShape::number},
};

constexpr uint32_t kFirstUserField = 501;
constexpr uint32_t kUserFields = 4;

}  // namespace

PropertyName NameOfProperty(uint32_t number) {
    for (const KnownProperty& known : kKnownProperties) {
        if (known.number == number) return {known.name, known.shape, 0};
    }
    if (number >= kFirstUserField && number < kFirstUserField + kUserFields) {
        return {"userFields", PropertyShape::userField, number - kFirstUserField + 1};
    }
    return {"property" + std::to_string(number), PropertyShape::text, 0};
}

}  // namespace sdchost
