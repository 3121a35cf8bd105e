#pragma once
// How an operation's value becomes the result of its remote call: a record or list becomes a
// present nested value, an empty std::optional an absent one; anything else passes as it is.
#include <optional>
#include <type_traits>
#include <utility>

namespace zelvantas::server {

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename Result, typename Value>
Result operation_result(Value&& value) {
    if constexpr (is_optional_v<std::decay_t<Value>>)
        return value ? Result(std::move(*value)) : Result();
    else
        return Result(std::forward<Value>(value));
}

}  // namespace zelvantas::server
