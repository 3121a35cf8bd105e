// The checks an uploaded image passes before anything is stored: strict Base64 and a JPEG image
// that decodes completely within the size limit.
#include "operations/mobile/jpeg_image.hpp"

#include <gtest/gtest.h>

#include "operations/mobile/mobile_tests.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::operations::mobile {
namespace {

TEST(ImageBase64, DecodesStandardTextWithLineBreaks) {
    EXPECT_EQ(decode_image_base64("TWFu"), "Man");
    EXPECT_EQ(decode_image_base64("TWE="), "Ma");
    EXPECT_EQ(decode_image_base64("TWE"), "Ma");  // padding may be left out
    EXPECT_EQ(decode_image_base64("TQ=="), "M");
    EXPECT_EQ(decode_image_base64("TW\r\nFu\n"), "Man");
    const std::string bytes("\x00\xff\x10\x80", 4);
    EXPECT_EQ(decode_image_base64(testing::base64(bytes)), bytes);
}

TEST(ImageBase64, RefusesEmptyAndInvalidText) {
    for (const char* text : {"", "\r\n", "===="})
        EXPECT_THROW(
            {
                try {
                    decode_image_base64(text);
                } catch (const Error& e) {
                    EXPECT_STREQ(e.what(), "The image is empty");
                    throw;
                }
            },
            Error)
            << text;
    for (const char* text : {"TWF!", "TW Fu", "T", "TWFuT", "TQ=x", "TQ===", "T=Q="})
        EXPECT_THROW(
            {
                try {
                    decode_image_base64(text);
                } catch (const Error& e) {
                    EXPECT_STREQ(e.what(), "The image is not valid Base64 text");
                    throw;
                }
            },
            Error)
            << text;
}

constexpr std::uint64_t kPixels = 50'000'000;

TEST(JpegCheck, AcceptsAWholeImageWithinTheLimits) {
    const std::string jpeg = testing::make_jpeg(64, 48);
    EXPECT_NO_THROW(check_jpeg(jpeg, jpeg.size(), 64 * 48));
    const std::string progressive = testing::make_jpeg(64, 48, 90, testing::JpegForm::progressive_full_colour);
    EXPECT_NO_THROW(check_jpeg(progressive, progressive.size(), 64 * 48));
}

TEST(JpegCheck, RefusesWhatIsNotAWholeJpegOrTooLarge) {
    const std::string jpeg = testing::make_jpeg(64, 48);
    const std::string progressive = testing::make_jpeg(64, 48, 90, testing::JpegForm::progressive_full_colour);
    // 1.92 million pixels, whose decoding holds 11.5 MB: more than 3 bytes a pixel and 4 MiB.
    const std::string hungry = testing::make_jpeg(1600, 1200, 50, testing::JpegForm::progressive_full_colour);
    // Every scan goes over the whole image again: at the pixel limit, a few bytes of each make
    // seconds of decoding.
    const std::string rescanned = testing::make_jpeg(16, 16, 90, testing::JpegForm::progressive_every_bit);
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t limit;
        const char* message_start;
        std::uint64_t pixels = kPixels;
    };
    const Case cases[] = {
        {"one byte over the limit", jpeg, jpeg.size() - 1, "The image has"},
        {"one pixel over the limit", jpeg, jpeg.size(), "The image has 64 x 48 pixels, more than the 3071 allowed",
         64 * 48 - 1},
        // Declared in a header of a few hundred bytes; decoding it would hold gigabytes.
        {"a progressive image declaring 65500 x 65500 pixels", testing::declare_size(progressive, 65500, 65500),
         progressive.size(), "The image has 65500 x 65500 pixels, more than the 50000000 allowed"},
        // Within the pixels, but needing more memory (6 bytes a pixel) than the decoder may take.
        {"a progressive image needing more memory than allowed", hungry, hungry.size(),
         "The image is not a valid JPEG image: ", 1600 * 1200},
        {"a progressive image of 2112 scans", rescanned, rescanned.size(), "The image has more than 100 scans"},
        {"cut short", jpeg.substr(0, jpeg.size() / 2), jpeg.size(), "The image is not a valid JPEG image: "},
        {"only the start marker", jpeg.substr(0, 2), jpeg.size(), "The image is not a valid JPEG image: "},
        {"not a JPEG", std::string("\x89PNG\r\n\x1a\n0000000000000000", 24), 1000,
         "The image is not a valid JPEG image: "},
        {"damaged in the middle",
         jpeg.substr(0, jpeg.size() / 2) + std::string(64, '\xff') + jpeg.substr(jpeg.size() / 2 + 64), jpeg.size(),
         "The image is not a valid JPEG image: "},
    };
    for (const Case& c : cases) {
        try {
            check_jpeg(c.bytes, c.limit, c.pixels);
            ADD_FAILURE() << c.what << " passed";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace zelvantas::operations::mobile
