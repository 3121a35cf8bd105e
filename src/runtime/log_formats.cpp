/*
 * Builds the text of log lines: time stamps, filled patterns and masked references.
 * format_arguments() copies plain characters and takes one argument, in order, for each
 * conversion. A bare "%d" or "%s" goes to append_plain() when the argument's type matches; the
 * rest go to fmt::sprintf with their flags, width and precision. A missing argument and a format
 * error from fmt both leave as an EConvertError that quotes the pattern.
 */
#include "runtime/log_formats.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <charconv>
#include <cstdlib>

#include "platform/system/error.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::runtime {
namespace {

// A field of the time stamp: two digits, or what "{:02}" writes for a value outside 0 to 99.
void append_two_digits(std::string& out, int value) {
    if (value < 0 || value > 99) {
        out += fmt::format("{:02}", value);
        return;
    }
    out.push_back(char('0' + value / 10));
    out.push_back(char('0' + value % 10));
}

// "%d" of a whole number and "%s" of a text, written as the formatter writes them, without its
// parsing; false for any other pair, which goes to the formatter.
bool append_plain(std::string& out, char conversion, const FormatArgument& arg) {
    if (conversion == 's') {
        const auto* text = std::get_if<std::string>(&arg);
        if (text) out += *text;
        return text;
    }
    const auto* number = std::get_if<std::int64_t>(&arg);
    if (conversion != 'd' || !number) return false;
    // The longest 64-bit number takes 20 characters with its sign, so to_chars always has room.
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, *number);
    out.append(digits, res.ptr);
    return true;
}

}  // namespace

std::string log_time_stamp(const CivilTime& at) {
    std::string out;
    out.reserve(17);
    append_two_digits(out, at.day);
    out.push_back('-');
    append_two_digits(out, at.month);
    out.push_back('-');
    // The remainder keeps two digits of the year: 2005 gives 5, written "05".
    append_two_digits(out, at.year % 100);
    out.push_back(' ');
    append_two_digits(out, at.hour);
    out.push_back(':');
    append_two_digits(out, at.minute);
    out.push_back(':');
    append_two_digits(out, at.second);
    return out;
}

std::string format_arguments(std::string_view pattern, const std::vector<FormatArgument>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        // Skips flags, width and precision to reach the conversion's letter: for "%-5.1f" at
        // position 0, `type` is 5.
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
        // Arguments beyond the last conversion are ignored; only a missing one fails.
        if (next == args.size()) throw invalid();
        const FormatArgument& arg = args[next++];
        const bool is_double = std::holds_alternative<double>(arg);
        // A double goes with "f" and nothing else does: 2.0 for "%d" fails, and so does the
        // integer 2 for "%f".
        if (is_double != (pattern[type] == 'f')) throw invalid();
        if (type == i + 1 && append_plain(out, pattern[type], arg)) {
            i = type;
            continue;
        }
        std::string conversion(pattern.substr(i, type + 1 - i));
        try {
            if (is_double) {
                const std::size_t dot = conversion.find('.');
                // The default precision goes just before the letter, so "%8f" becomes "%8.2f" and
                // keeps its width.
                if (dot == std::string::npos) conversion.insert(conversion.size() - 1, ".2");
                // atoi stops at the letter: "%.3f" gives 3, and "%.f" gives 0.
                const int decimals = dot == std::string::npos ? 2 : std::atoi(conversion.c_str() + dot + 1);
                // Rounded to the decimals about to be written, so that the formatter's own
                // treatment of a tie such as 0.125 does not decide the last digit.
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
    // At ten characters or fewer nothing lies between the two shown parts, and the unsigned
    // subtraction below would wrap for shorter ones.
    if (reference.size() <= kShownFirst + kShownLast) return std::string(reference);
    std::string masked(reference);
    masked.replace(kShownFirst, reference.size() - kShownFirst - kShownLast,
                   reference.size() - kShownFirst - kShownLast, '*');
    return masked;
}

}  // namespace zelvantas::runtime
