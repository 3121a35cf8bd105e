#pragma once
// Where the data layer's work beside its callers (SQLite's checkpoints) tells a failure that no
// caller sees: what failed and the database's message. Empty: nobody is told.
#include <functional>
#include <string_view>

namespace zelvantas::data {

using BackgroundFailures = std::function<void(std::string_view what, std::string_view cause)>;

}  // namespace zelvantas::data
