// The names under which the host shows the document properties, by the
// property numbers the filter sends.
#pragma once

#include <cstdint>
#include <string>

namespace sdchost {

enum class PropertyShape { text, date, userField, number };

struct PropertyName {
    std::string name;  // "author", "created", ...; "property77" for numbers not known here
    PropertyShape shape;
    uint32_t userField;  // 1 to 4 for the user fields, else 0
};

[[nodiscard]] PropertyName NameOfProperty(uint32_t number);

}  // namespace sdchost
