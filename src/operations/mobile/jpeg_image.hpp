#pragma once
// The images the mobile app sends: Base64 text of a JPEG file. Both checks raise Error with a
// message fit for the app (the answer's Mensaje), so that nothing is stored for a bad image.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvantas::operations::mobile {

// Standard Base64 (line breaks ignored, "=" padding optional at the end) as bytes. Refuses text
// that is empty, holds another character, or ends in a part of a byte.
std::string decode_image_base64(std::string_view text);

// Decodes `bytes` completely as a JPEG image; refuses data that is not one, is cut short or is
// damaged anywhere (a warning of the decoder counts as damage), and more than `max_bytes` bytes.
void check_jpeg(std::string_view bytes, std::size_t max_bytes);

}  // namespace zelvantas::operations::mobile
