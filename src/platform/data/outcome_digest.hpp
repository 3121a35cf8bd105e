#pragma once
// The digest of what a statement gave, by which the SQLite writer knows that a member's work run
// again gave what it first gave (sqlite_member_record.hpp).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/data/column.hpp"
#include "platform/data/value.hpp"

namespace zelvantas::data {

// Everything a statement gave, as a row of 64-bit words mixed into one: each part preceded by its
// length or kind, text and bytes eight at a time with the last word's unused bytes zero, so that
// two different outcomes are never the same words. Each word's step (xor, a multiplication by an
// odd number, a shift folded back in) is a bijection of the state, so two outcomes of as many
// words that differ in one of them never give the same digest.
class OutcomeDigest {
public:
    OutcomeDigest() = default;
    // Goes on from a digest made so far (column_names_digest).
    explicit OutcomeDigest(std::uint64_t so_far) : hash_(so_far) {}

    OutcomeDigest& add_bytes(std::string_view bytes) {
        add_number(bytes.size());
        std::size_t at = 0;
        for (; bytes.size() - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t))
            mix(load<std::uint64_t>(bytes, at));
        if (at < bytes.size()) mix(last_word(bytes, at));
        return *this;
    }
    OutcomeDigest& add_number(std::uint64_t number) {
        mix(number);
        return *this;
    }
    OutcomeDigest& add_value(const Value& value) {
        add_number(value.index());
        std::visit(
            [this](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) add_bytes(v);
                else if constexpr (std::is_same_v<T, Bytes>) add_bytes(v.bytes);
                else if constexpr (std::is_same_v<T, std::int64_t>) add_number(static_cast<std::uint64_t>(v));
                else if constexpr (std::is_same_v<T, double>) add_number(std::bit_cast<std::uint64_t>(v));
            },
            value);
        return *this;
    }
    // The kinds of `columns`, eight to a word.
    OutcomeDigest& add_kinds(const std::vector<Column>& columns) {
        for (std::size_t at = 0; at < columns.size(); at += 8) {
            std::uint64_t word = 0;
            for (std::size_t i = at; i < columns.size() && i < at + 8; ++i)
                word |= std::uint64_t{static_cast<std::uint8_t>(columns[i].type)} << (8 * (i - at));
            mix(word);
        }
        return *this;
    }
    std::uint64_t value() const { return hash_; }

private:
    template <typename Word>
    static Word load(std::string_view bytes, std::size_t at) {
        Word word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        return word;
    }
    // The 1 to 7 bytes from `at` to the end, read in pieces of 4, 2 and 1 bytes, in the low bytes
    // of a word.
    static std::uint64_t last_word(std::string_view bytes, std::size_t at) {
        const std::size_t left = bytes.size() - at;
        std::uint64_t word = 0;
        unsigned shift = 0;
        if (left & 4) {
            word = load<std::uint32_t>(bytes, at);
            at += 4;
            shift = 32;
        }
        if (left & 2) {
            word |= std::uint64_t{load<std::uint16_t>(bytes, at)} << shift;
            at += 2;
            shift += 16;
        }
        if (left & 1) word |= std::uint64_t{load<std::uint8_t>(bytes, at)} << shift;
        return word;
    }
    void mix(std::uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ULL;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// What an outcome's digest begins with: whether the statement gave a result or failed.
enum class OutcomeKind : std::uint64_t { result = 0, failure = 1 };

// A result's digest as far as its columns' names and sizes, the part that every result of a
// statement shares while SQLite keeps it compiled: a statement kept prepared makes it once. The
// columns' kinds follow (add_kinds): a computed column takes its kind from each result's values.
inline std::uint64_t column_names_digest(const std::vector<Column>& columns) {
    OutcomeDigest digest;
    digest.add_number(static_cast<std::uint64_t>(OutcomeKind::result)).add_number(columns.size());
    for (const Column& column : columns) digest.add_bytes(column.name).add_number(column.size);
    return digest.value();
}

}  // namespace zelvantas::data
