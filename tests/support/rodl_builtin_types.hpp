#pragma once
// The types every service definition may use without declaring them.
#include <set>
#include <string>

namespace zelvantas::testing {

inline const std::set<std::string> kRodlBuiltinTypes = {
    "Integer",    "Int64", "Double", "Currency", "DateTime", "Boolean", "AnsiString",
    "Utf8String", "Widestring", "Xml", "Binary", "Variant",
};

}  // namespace zelvantas::testing
