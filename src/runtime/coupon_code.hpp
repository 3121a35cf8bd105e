#pragma once
// Short coupon codes: a coupon number written in base 25 with up to five digits, digit k drawn from
// coupon alphabet k, a permutation of the coupon character set of this installation kept in
// "Cupones.DAT".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvantas::runtime {

inline constexpr std::string_view kCaracteresCupon = "0123456789ACFHJKMNPQRTUXY";
inline constexpr std::int32_t kMaxCupon = 9'765'624;  // 25^5 - 1

using CouponAlphabets = std::array<std::string, 5>;

// The five alphabets of the table at `path`; when the file does not exist, draws five random
// alphabets (none beginning with "0") and writes them to it, one per line, each ended by CR LF. A table with fewer than five lines fails with
// "List index out of bounds (<n>)"; a line that is not a permutation of the coupon characters
// fails with a clear error. Called once at start, before any call is served.
CouponAlphabets CargaCaracteresCupon(const std::string& path);

// The code of a coupon number: empty for 0 or less; a number above kMaxCupon has no code and fails.
std::string CodificaCupon(const CouponAlphabets& alphabets, std::int32_t number);
// The number of a code; 0 for a code with a character outside the coupon character set. Only the
// last five characters count.
std::int32_t DecodificaCupon(const CouponAlphabets& alphabets, std::string_view code);

}  // namespace zelvantas::runtime
