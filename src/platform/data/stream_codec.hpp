#pragma once
// The encoding that the row stream and the delta share (docs/row-stream.md): little-endian
// numbers, length-prefixed texts, field definitions and rows. The reader checks every count and
// length against the bytes that are left before it reserves anything.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/column.hpp"
#include "platform/data/value.hpp"

namespace zelvantas::data::codec {

class Writer {
public:
    void header(std::string_view magic, std::uint16_t version);
    void u8(std::uint8_t v);
    void u32(std::uint32_t v);
    // A count of items; more than 2^32 - 1 cannot be written.
    void count(std::size_t n);
    void text(std::string_view bytes);
    void columns(const std::vector<Column>& columns);
    // One value per column, each converted to its column's type (typed_value).
    void row(const std::vector<Column>& columns, const std::vector<Value>& values);
    std::string take() { return std::move(out_); }
    // The memory the bytes written so far hold.
    std::size_t memory() const { return out_.capacity(); }
    // A count written before its items are known: its place, given to set_count() once they are.
    std::size_t count_to_come();
    void set_count(std::size_t place, std::size_t n);

private:
    void raw(const void* data, std::size_t size) { out_.append(static_cast<const char*>(data), size); }
    std::string out_;
};

class Reader {
public:
    // `what` names the format in errors: "row stream", "delta".
    Reader(std::string_view input, std::string_view what) : input_(input), what_(what) {}

    void header(std::string_view magic, std::uint16_t version);
    std::uint8_t u8();
    // A count of items of at least `min_size` bytes each, refused when the rest cannot hold them.
    std::size_t count(std::size_t min_size, std::string_view items);
    std::string text(std::string_view item);
    std::vector<Column> columns();
    std::vector<Value> row(const std::vector<Column>& columns);
    // Refuses bytes after the end.
    void end();

    [[noreturn]] void fail(const std::string& problem) const;

private:
    std::string_view take(std::size_t size, std::string_view item);
    std::uint32_t u32(std::string_view item);

    std::string_view input_;
    std::size_t position_ = 0;
    std::string_view what_;
};

}  // namespace zelvantas::data::codec
