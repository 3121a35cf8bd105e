#pragma once
// The forms of the operations' log lines: the time stamp, the printf-style patterns (whose "%f"
// writes two decimals) and the masked card reference.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/system/ole_date.hpp"

namespace zelvantas::runtime {

// "dd-mm-yy hh:mm:ss" of local time.
std::string log_time_stamp(const CivilTime& at);

// One argument of a pattern.
using FormatArgument = std::variant<std::int64_t, double, std::string>;

// A printf-style pattern filled with `args` as the system's formatter fills it: "%f" without a
// precision writes two decimals, and a number is rounded half away from zero on its decimal
// digits (0.125 -> "0.13"). "%%" is a percent sign. An argument missing for a conversion fails.
std::string format_arguments(std::string_view pattern, const std::vector<FormatArgument>& args);

template <typename... Args>
std::string format_text(std::string_view pattern, const Args&... args) {
    const auto argument = [](const auto& value) -> FormatArgument {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_floating_point_v<T>) return static_cast<double>(value);
        else if constexpr (std::is_integral_v<T>) return static_cast<std::int64_t>(value);
        else return std::string(value);
    };
    return format_arguments(pattern, {argument(args)...});
}

// A card reference as logs and files show it: the first six and the last four characters kept,
// each one between them written "*"; a reference of ten characters or fewer unchanged.
std::string mask_reference(std::string_view reference);

}  // namespace zelvantas::runtime
