/*
 * Turns coupon numbers into short codes and back with five shuffled alphabets, the last character
 * of a code belonging to alphabet 0. CargaCaracteresCupon reads the alphabets from their file, or
 * draws and stores them when there is none, and its result is passed to both conversions. A code
 * decodes to its number only with the table that encoded it, so replacing the file changes the
 * meaning of codes already issued.
 */
#include "runtime/coupon_code.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <random>
#include <vector>

#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::runtime {
namespace {

constexpr int kDigits = 5;
constexpr int kBase = 25;


// CR LF, a lone CR and a lone LF each end one line. A break at the very end adds no empty line,
// but an empty line in between is kept and counts.
std::vector<std::string> split_lines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(content.substr(start));
            break;
        }
        lines.emplace_back(content.substr(start, end - start));
        start = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// Comparing the sorted line with the whole set catches a missing, repeated or foreign character
// and a wrong length at once.
bool is_permutation_of_set(std::string_view line) {
    std::string sorted(line);
    std::sort(sorted.begin(), sorted.end());
    return sorted == kCaracteresCupon;  // the set is in ASCII order already
}

CouponAlphabets draw_alphabets() {
    std::random_device seed;
    std::mt19937 generator(seed());
    CouponAlphabets alphabets;
    for (auto& alphabet : alphabets) {
        // A shuffle that puts '0' first is thrown away whole and drawn again from a full pool.
        do {
            std::string pool(kCaracteresCupon);
            alphabet.clear();
            while (!pool.empty()) {
                std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
                const std::size_t i = pick(generator);
                alphabet += pool[i];
                pool.erase(i, 1);
            }
        } while (alphabet.front() == '0');
    }
    return alphabets;
}

}  // namespace

CouponAlphabets CargaCaracteresCupon(const std::string& path) {
    if (!text_file::exists(path)) {
        const CouponAlphabets drawn = draw_alphabets();
        std::string content;
        for (const auto& alphabet : drawn) content += alphabet + "\r\n";
        text_file::write_atomically(path, content);
        return drawn;
    }
    CouponAlphabets alphabets;
    const std::vector<std::string> lines = split_lines(text_file::read_all(path));
    for (int k = 0; k < kDigits; ++k) {
        // Lines after the fifth are never looked at.
        if (std::size_t(k) >= lines.size())
            throw Error("EStringListError", fmt::format("List index out of bounds ({})", k));
        if (!is_permutation_of_set(lines[std::size_t(k)]))
            throw Error("EStringListError",
                        fmt::format("Coupon-code table {}: line {} is not a permutation of \"{}\"",
                                    path, k + 1, kCaracteresCupon));
        alphabets[std::size_t(k)] = lines[std::size_t(k)];
    }
    return alphabets;
}

std::string CodificaCupon(const CouponAlphabets& alphabets, std::int32_t number) {
    if (number > kMaxCupon)
        throw Error("ERangeError", fmt::format("Coupon number {} has no code (the largest is {})",
                                               number, kMaxCupon));
    // Zero and negative numbers pass without a table, since they give an empty code.
    if (number > 0 && alphabets[0].size() != kCaracteresCupon.size())
        throw Error("Coupon-code table not loaded");
    std::string code;
    // Remainders come lowest digit first, so each is put in front: 630 = 1*625 + 0*25 + 5 gives
    // alphabets[2][1], alphabets[1][0], alphabets[0][5]. The kMaxCupon check keeps k below 5.
    for (int k = 0; number > 0; ++k, number /= kBase)
        code.insert(code.begin(), alphabets[std::size_t(k)][std::size_t(number % kBase)]);
    return code;
}

std::int32_t DecodificaCupon(const CouponAlphabets& alphabets, std::string_view code) {
    if (code.find_first_not_of(kCaracteresCupon) != std::string_view::npos) return 0;
    std::int32_t sum = 0;
    std::int32_t weight = 1;
    for (int k = 0; k < kDigits && std::size_t(k) < code.size(); ++k, weight *= kBase) {
        const char c = code[code.size() - 1 - std::size_t(k)];
        // In a complete permutation every character that passed the check above is found, so -1
        // arises only with an incomplete alphabet, such as an empty one.
        const auto position = alphabets[std::size_t(k)].find(c);
        // A character missing from its alphabet counts as the digit -1: a mistyped code decodes to
        // the number the stations have always been given for it.
        const std::int32_t digit = position == std::string::npos ? -1 : std::int32_t(position);
        sum += digit * weight;
    }
    return sum;
}

}  // namespace zelvantas::runtime
