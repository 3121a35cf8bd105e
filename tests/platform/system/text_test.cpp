#include <gtest/gtest.h>

#include <string>

#include "platform/system/text.hpp"

namespace zelvantas::text {
namespace {

char lower_byte(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Names are compared and hashed several bytes at a time: every pair of bytes, at the start, the
// middle and the end of names of every length up to two words and a half, is equal ignoring case
// exactly when the two bytes are the same letter or the same byte, and names equal so hash alike.
TEST(CaselessNames, EveryPairOfBytesComparesAsItsLetters) {
    const std::string base = "Aa_Zz@[`{0LimiteLTTurno";
    for (std::size_t length = 1; length <= 20; ++length) {
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            std::string x = base.substr(0, length);
            std::string y = x;
            for (int first = 0; first < 256; ++first) {
                for (int second = 0; second < 256; ++second) {
                    x[at] = static_cast<char>(first);
                    y[at] = static_cast<char>(second);
                    const bool same = lower_byte(first) == lower_byte(second);
                    ASSERT_EQ(iequals(x, y), same) << "length " << length << ", at " << at << ": " << first
                                                  << " and " << second;
                    if (same) {
                        ASSERT_EQ(CaselessHash{}(x), CaselessHash{}(y)) << length << " " << at;
                    }
                }
            }
        }
    }
}

TEST(CaselessNames, WholeNamesInOtherCase) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"LimiteLTTurno", "limiteltturno", true},
        {"ClienteID", "CLIENTEID", true},
        {"ClienteID", "ClienteIDs", false},
        {"ActualLTDia", "ActualMNDia", false},
        {"Año", "AÑO", false},  // only ASCII letters fold
        {"Nombre", "Nombr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
        if (c.equal) {
            EXPECT_EQ(CaselessHash{}(c.a), CaselessHash{}(c.b)) << c.a;
        }
    }
}

}  // namespace
}  // namespace zelvantas::text
