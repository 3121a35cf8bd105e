// Reads any bytes as the texts the server takes from callers and from its files: the first byte
// picks the reader, the rest is its text. Only their errors (zelvantas::Error) may come out, and
// what a reader takes must keep its promises:
//   numbers   a number read from text is finite; rounding gives what its text form gives, bit for
//             bit, and fails where that fails (NaN, infinities);
//   dates     a date read from text has every field within its range and reads back from its own
//             text as the same time (seconds that round up to 60 stand for the next minute, as
//             the date's value does; their text is not read back);
//   coupons   a code that decodes to a coupon number is that number's code (its last five
//             characters), and a number's code decodes to it;
//   texts     Windows-1252 bytes come back unchanged from UTF-8, and so does valid UTF-8 from
//             UTF-16; the check digit and the ticket alignment take any text;
//   ini       a configuration file of any content is read through every section and key.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ini_file.hpp"
#include "platform/system/numbers.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/coupon_code.hpp"
#include "runtime/numeric_helpers.hpp"
#include "runtime/text_helpers.hpp"

namespace {

using namespace zelvantas;

void require(bool holds) {
    if (!holds) std::abort();
}

// Eight bytes of the text as a double (zeros past its end).
double double_of(std::string_view text) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, text.data(), std::min(text.size(), sizeof bits));
    return std::bit_cast<double>(bits);
}

void numbers_round_as_their_text(std::string_view text) {
    try {
        require(std::isfinite(numbers::parse_double(text)));
    } catch (const Error&) {
    }
    const double value = double_of(text);
    const int decimals = text.size() > 8 ? static_cast<signed char>(text[8]) % 30 : 2;
    numbers::format_grouped(value, decimals);
    double by_text = 0;
    try {
        by_text = numbers::parse_double(numbers::format_fixed(value, decimals));
    } catch (const Error&) {
        try {
            runtime::Redondea(decimals, value);
        } catch (const Error&) {
            return;
        }
        std::abort();
    }
    require(std::bit_cast<std::uint64_t>(runtime::Redondea(decimals, value)) == std::bit_cast<std::uint64_t>(by_text));
}

void dates_stay_in_range(std::string_view text) {
    CivilTime t;
    try {
        t = parse_iso(text);
    } catch (const Error&) {
        return;
    }
    require(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 &&
            t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60 && t.millisecond >= 0 &&
            t.millisecond <= 999);
    if (t.second < 60) require(parse_iso(format_iso(t)) == t);
}

const runtime::CouponAlphabets kAlphabets = {
    "QRTUXY0123456789ACFHJKMNP", "9ACFHJKMNPQRTUXY012345678", "Y0123456789ACFHJKMNPQRTUX",
    "MNPQRTUXY0123456789ACFHJK", "56789ACFHJKMNPQRTUXY01234"};

void coupon_codes_round_trip(std::string_view text) {
    const std::int32_t number = runtime::DecodificaCupon(kAlphabets, text);
    if (number > 0) {
        // Only the last five characters count, and those worth zero at the front drop out.
        const std::string_view last = text.substr(text.size() - std::min<std::size_t>(text.size(), 5));
        std::size_t zeros = 0;
        while (zeros < last.size() && last[zeros] == kAlphabets[last.size() - 1 - zeros][0]) ++zeros;
        require(runtime::CodificaCupon(kAlphabets, number) == last.substr(zeros));
    }
    std::int32_t any = 0;
    std::memcpy(&any, text.data(), std::min(text.size(), sizeof any));
    any = std::abs(any % (runtime::kMaxCupon + 1));
    require(runtime::DecodificaCupon(kAlphabets, runtime::CodificaCupon(kAlphabets, any)) == any);
}

void texts_convert_back(std::string_view text) {
    require(codepage::utf8_to_cp1252(codepage::cp1252_to_utf8(text)) == text);
    const std::string utf8 = codepage::utf16_to_utf8(codepage::utf8_to_utf16(text));
    require(codepage::utf16le_to_utf8(codepage::utf8_to_utf16le(utf8)) == utf8);
    try {
        runtime::CalculaDigitoVerificador(text);
    } catch (const Error&) {
    }
    const int width = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    for (const int mode : {1, 2, 3}) runtime::AlineaTexto(text, width, mode, static_cast<unsigned char>(width & 1));
}

void ini_reads_anything(std::string_view text) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_text_values_" + std::to_string(getpid()) + ".ini")).string();
    text_file::write_atomically(path, std::string(text));
    for (const std::string_view section : {"Server", "", "a"})
        for (const std::string& key : ini::keys(path, section)) ini::read(path, section, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: numbers_round_as_their_text(text); break;
        case 1: dates_stay_in_range(text); break;
        case 2: coupon_codes_round_trip(text); break;
        case 3: texts_convert_back(text); break;
        case 4: ini_reads_anything(text); break;
    }
    return 0;
}
