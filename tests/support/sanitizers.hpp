#pragma once
// Whether this test binary runs under AddressSanitizer (make sanitize). Its allocator pads every
// block and keeps freed blocks aside for a while, so the process's resident size no longer shows
// what our code holds: tests that bound memory through it keep their other checks and drop that one.
// The instrumented code also runs a few times slower: kSlowdown scales the margin a test allows
// beside a bound of the product (never the bound itself).

namespace zelvantas::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr int kSlowdown = kAddressSanitizer ? 3 : 1;

}  // namespace zelvantas::testing
