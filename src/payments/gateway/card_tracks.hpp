#pragma once
// The card number and the holder's name as the terminals read them from the magnetic stripe.
#include <string>
#include <string_view>

namespace zelvantas::payments::gateway {

// Track 2 shorter than 16 characters: characters 2 to 17 of track 1 (the ones after its format
// code); with a ";": the 16 characters after the first one; otherwise its first 16 characters.
std::string card_from_tracks(std::string_view Track1, std::string_view Track2);

// The text after the first "^" of track 1; when another "^" follows, only what lies between the
// two with the blanks at both ends removed. Empty without a "^".
std::string holder_from_track1(std::string_view Track1);

}  // namespace zelvantas::payments::gateway
