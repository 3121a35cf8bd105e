/*
 * Builds image bytes in memory as strings: a compressor run over pseudo-random pixels, a patch of
 * the dimensions in a finished JPEG, and a Base64 encoder. The three functions share no state and
 * work on their arguments alone, so a caller can chain them: make a small image, overwrite its
 * declared size, then encode it as text.
 */
#include "support/sample_images.hpp"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zelvantas::testing {

std::string make_jpeg(int width, int height, int quality, JpegForm form) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (form == JpegForm::progressive_full_colour) {
        // Must follow jpeg_set_defaults, which fills in the components and may subsample the
        // colour ones. Factors of 1 keep each at full resolution.
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        jpeg_simple_progression(&info);
    }
    std::vector<jpeg_scan_info> scans;
    if (form == JpegForm::progressive_every_bit) {
        // The coefficients of 8-bit samples are sent 10 bits first, then one bit at a time.
        constexpr int kFirstBit = 10;
        for (int c = 0; c < info.num_components; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                for (int bit = kFirstBit; bit >= 0; --bit)
                    scans.push_back({1, {c}, k, k, bit == kFirstBit ? 0 : bit + 1, bit});
        // Taken only once the list is complete, since growing the vector could move its storage;
        // the library reads it through this pointer, so the vector must outlive the compression.
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::string row(static_cast<std::size_t>(width) * 3, '\0');
    // The fixed seed makes equal arguments give equal pixels, and the state runs on from row to
    // row.
    unsigned state = 12345;
    while (info.next_scanline < info.image_height) {
        for (char& c : row) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPLE*>(row.data())};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Copied after finishing, which sets the final size, and before the free: the library
    // allocated this buffer, and destroying the compressor leaves it to the caller.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

std::string declare_size(std::string jpeg, int width, int height) {
    // The frame header (SOF0 to SOF2): marker, length (2), precision (1), height (2), width (2).
    for (std::size_t i = 2; i + 9 <= jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF || marker < 0xC0 || marker > 0xC2) continue;
        // Big-endian 16-bit fields: a height of 40000 (0x9C40) is stored as 9C, 40. Higher bits
        // are dropped.
        jpeg[i + 5] = static_cast<char>(height >> 8);
        jpeg[i + 6] = static_cast<char>(height & 0xFF);
        jpeg[i + 7] = static_cast<char>(width >> 8);
        jpeg[i + 8] = static_cast<char>(width & 0xFF);
        break;
    }
    return jpeg;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned casts, a byte from 0x80 up could sign-extend and spoil the table
        // index.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    // One byte is left: "M" (77) gives the digits 19 and 16, hence "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        text += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return text;
}

}  // namespace zelvantas::testing
