/*
 * Cuts a text into lines and reads a line as a whole number. Both number functions share
 * number_digits() for the form, so is_whole_number() accepts digits of any length, while
 * line_number() also needs the value to fit 32 bits.
 */
#include "runtime/line_lists.hpp"

#include <charconv>
#include <cstdint>

#include "platform/system/text.hpp"

namespace zelvantas::runtime {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After a final break `start` equals the size and the loop ends, so "a\n" gives one line.
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CR LF is skipped as one break: in "a\r\nb" the break is at 1 and the next line starts at
        // 3.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

namespace {

// The digits of a whole-number line, its sign apart; nothing when the line is no whole number.
std::optional<std::string_view> number_digits(std::string_view line, bool& negative) {
    std::string_view digits = text::trim(line);
    negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A sign alone leaves no digits and is refused, as is a second sign.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return digits;
}

}  // namespace

std::optional<std::int32_t> line_number(std::string_view line) {
    bool negative = false;
    const std::optional<std::string_view> digits = number_digits(line, negative);
    if (!digits) return std::nullopt;
    // Read in 64 bits because the sign is applied afterwards: 2147483648 does not fit 32 bits, but
    // -2147483648 does.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool is_whole_number(std::string_view line) {
    bool negative = false;
    return number_digits(line, negative).has_value();
}

}  // namespace zelvantas::runtime
