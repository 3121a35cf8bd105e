/*
 * Cuts the card number and the holder's name out of raw stripe text by position and separator
 * alone, without checking that the characters are digits.
 */
#include "payments/gateway/card_tracks.hpp"

#include "platform/system/text.hpp"

namespace zelvantas::payments::gateway {

namespace {

// Up to `count` characters from `from` (0-based); empty past the end.
std::string_view part(std::string_view text, std::size_t from, std::size_t count) {
    // The test comes first because substr throws when the start lies past the end; an empty track
    // thus gives an empty card.
    return from >= text.size() ? std::string_view() : text.substr(from, count);
}

}  // namespace

std::string card_from_tracks(std::string_view Track1, std::string_view Track2) {
    if (Track2.size() < 16) return std::string(part(Track1, 1, 16));
    if (const auto semicolon = Track2.find(';'); semicolon != std::string_view::npos)
        return std::string(part(Track2, semicolon + 1, 16));
    return std::string(Track2.substr(0, 16));
}

std::string holder_from_track1(std::string_view Track1) {
    const auto caret = Track1.find('^');
    if (caret == std::string_view::npos) return {};
    const std::string_view rest = Track1.substr(caret + 1);
    const auto end = rest.find('^');
    if (end == std::string_view::npos) return std::string(rest);
    // "B1^DOE/J ^99" gives "DOE/J"; without the second caret the blanks stay.
    return std::string(text::trim(rest.substr(0, end)));
}

}  // namespace zelvantas::payments::gateway
