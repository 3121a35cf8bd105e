#include "operations/mobile/jpeg_image.hpp"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "platform/system/error.hpp"

namespace zelvantas::operations::mobile {

namespace {

// What the decoder may take beyond 3 bytes per allowed pixel: its tables and row buffers.
constexpr std::uint64_t kDecoderAllowance = 4u << 20;

// The scans an image may have. Each scan of a progressive image goes over the whole image again,
// and the format allows 704 scans a colour of a few bytes each: at the default pixel limit a grey
// image of 1 MB in that many scans held a core for 15 s, where an ordinary progressive image of
// the same pixels, in about ten scans, takes a quarter of a second.
constexpr int kMostScans = 100;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The decoder's error manager: an error or a warning stops the decoding with its text. libjpeg is
// C code, so the way out is a longjmp back into check_jpeg, never a C++ exception.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf exit{};
    char message[JMSG_LENGTH_MAX] = {};
    bool too_many_scans = false;
};

void stop_on_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->exit, 1);
}

void stop_on_warning(j_common_ptr info, int level) {
    if (level < 0) stop_on_error(info);  // a warning: corrupt or truncated data
}

// Called by the decoder as it reads: stops it once the image begins a scan past kMostScans.
void stop_past_most_scans(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMostScans) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->too_many_scans = true;
    std::longjmp(errors->exit, 1);
}

}  // namespace

std::string decode_image_base64(std::string_view text) {
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t size = 0;
    std::uint32_t bits = 0;
    int held = 0;  // bits held in `bits`
    std::size_t padding = 0, digits = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64_value(c);
        if (value < 0 || padding > 0) throw Error("The image is not valid Base64 text");
        ++digits;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[size++] = static_cast<char>((bits >> held) & 0xFF);
        }
    }
    if (digits == 0) throw Error("The image is empty");
    // Left over: 0 bits (complete), 2 or 4 bits of padding zeros; 6 would be a lone character.
    if (held == 6 || padding > 2 || (padding > 0 && (digits + padding) % 4 != 0))
        throw Error("The image is not valid Base64 text");
    bytes.resize(size);
    return bytes;
}

void check_jpeg(std::string_view bytes, std::size_t max_bytes, std::uint64_t max_pixels) {
    if (bytes.size() > max_bytes)
        throw Error("The image has " + std::to_string(bytes.size()) + " bytes, more than the " +
                    std::to_string(max_bytes) + " allowed");
    jpeg_decompress_struct info{};
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = stop_on_error;
    errors.base.emit_message = stop_on_warning;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = stop_past_most_scans;
    if (setjmp(errors.exit) != 0) {
        jpeg_destroy_decompress(&info);
        if (errors.too_many_scans) throw Error("The image has more than " + std::to_string(kMostScans) + " scans");
        throw Error(std::string("The image is not a valid JPEG image: ") + errors.message);
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const std::uint64_t pixels = std::uint64_t{info.image_width} * info.image_height;
    if (pixels > max_pixels) {
        jpeg_destroy_decompress(&info);
        throw Error("The image has " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                    " pixels, more than the " + std::to_string(max_pixels) + " allowed");
    }
    info.mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(max_pixels * 3 + kDecoderAllowance, LONG_MAX / 2));
    jpeg_start_decompress(&info);
    // One row at a time, in the decoder's own pool: memory stays small whatever the image's size.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

}  // namespace zelvantas::operations::mobile
