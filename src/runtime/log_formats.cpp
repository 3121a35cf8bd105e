#include "runtime/log_formats.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstdlib>

#include "platform/system/error.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::runtime {

std::string log_time_stamp(const CivilTime& at) {
    return fmt::format("{:02}-{:02}-{:02} {:02}:{:02}:{:02}", at.day, at.month, at.year % 100, at.hour, at.minute,
                       at.second);
}

std::string format_arguments(std::string_view pattern, const std::vector<FormatArgument>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        const std::size_t type = pattern.find_first_not_of("-+ #0123456789.", i + 1);
        if (type == std::string_view::npos) {  // a lone "%" at the end stays as it is
            out.append(pattern.substr(i));
            break;
        }
        if (pattern[type] == '%') {
            out.push_back('%');
            i = type;
            continue;
        }
        const auto invalid = [&] {
            return Error("EConvertError", "Format '" + std::string(pattern) + "' invalid or incompatible with argument");
        };
        if (next == args.size()) throw invalid();
        std::string conversion(pattern.substr(i, type + 1 - i));
        const FormatArgument& arg = args[next++];
        const bool is_double = std::holds_alternative<double>(arg);
        if (is_double != (pattern[type] == 'f')) throw invalid();
        try {
            if (is_double) {
                const std::size_t dot = conversion.find('.');
                if (dot == std::string::npos) conversion.insert(conversion.size() - 1, ".2");
                const int decimals = dot == std::string::npos ? 2 : std::atoi(conversion.c_str() + dot + 1);
                out += fmt::sprintf(conversion, Redondea(decimals, std::get<double>(arg)));
            } else {
                std::visit([&](const auto& value) { out += fmt::sprintf(conversion, value); }, arg);
            }
        } catch (const fmt::format_error&) {
            throw invalid();
        }
        i = type;
    }
    return out;
}

std::string mask_reference(std::string_view reference) {
    constexpr std::size_t kShownFirst = 6, kShownLast = 4;
    if (reference.size() <= kShownFirst + kShownLast) return std::string(reference);
    std::string masked(reference);
    masked.replace(kShownFirst, reference.size() - kShownFirst - kShownLast,
                   reference.size() - kShownFirst - kShownLast, '*');
    return masked;
}

}  // namespace zelvantas::runtime
