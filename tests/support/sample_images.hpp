#pragma once
// Images made on the spot for the tests and the load generator: JPEG images of colour noise and
// their Base64 text.
#include <string>
#include <string_view>

namespace zelvantas::testing {

// A JPEG image of `width` x `height` pixels of colour noise (noise compresses badly, so the size
// grows with the pixels).
std::string make_jpeg(int width, int height, int quality = 90);

// The Base64 text of `bytes`, padded.
std::string base64(std::string_view bytes);

}  // namespace zelvantas::testing
