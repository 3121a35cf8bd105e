#pragma once
// The images the mobile app sends: Base64 text of a JPEG file. Both checks raise Error with a
// message fit for the app (the answer's Mensaje), so that nothing is stored for a bad image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvantas::operations::mobile {

// Standard Base64 (line breaks ignored, "=" padding optional at the end) as bytes. Refuses text
// that is empty, holds another character, or ends in a part of a byte.
std::string decode_image_base64(std::string_view text);

// Decodes `bytes` completely as a JPEG image; refuses data that is not one, is cut short or is
// damaged anywhere (a warning of the decoder counts as damage), more than `max_bytes` bytes, and
// more than `max_pixels` pixels. The pixels are checked on the header, before anything is
// decoded: a small file can declare a huge image, which a progressive one makes the decoder hold
// whole. The decoder may take 3 bytes per allowed pixel and 4 MiB (enough for a progressive image
// at the limit with the usual colour subsampling); an image that needs more is refused, and so is one
// of more than 100 scans ("The image has more than 100 scans").
void check_jpeg(std::string_view bytes, std::size_t max_bytes, std::uint64_t max_pixels);

}  // namespace zelvantas::operations::mobile
