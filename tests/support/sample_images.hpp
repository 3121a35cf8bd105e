#pragma once
// Images made on the spot for the tests and the load generator: JPEG images of colour noise and
// their Base64 text.
#include <string>
#include <string_view>

namespace zelvantas::testing {

enum class JpegForm {
    baseline,
    // Progressive, every colour at full resolution: the decoder holds the whole image's
    // coefficients, 6 bytes per pixel.
    progressive_full_colour,
    // Progressive in as many scans as the format allows: each coefficient of each colour alone,
    // one bit at a time (704 scans a colour).
    progressive_every_bit,
};

// A JPEG image of `width` x `height` pixels of colour noise (noise compresses badly, so the size
// grows with the pixels).
std::string make_jpeg(int width, int height, int quality = 90, JpegForm form = JpegForm::baseline);

// `jpeg` with its frame header declaring `width` x `height` pixels: a small file that announces a
// huge image, as a hostile client sends it.
std::string declare_size(std::string jpeg, int width, int height);

// The Base64 text of `bytes`, padded.
std::string base64(std::string_view bytes);

}  // namespace zelvantas::testing
