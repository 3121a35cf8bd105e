// Reads any bytes as a row stream and as a delta. Only their errors (zelvantas::Error) may come
// out; what is read must be written back to the very same bytes, and reading a delta one change at
// a time, leaving changes unread, must find the tables a whole reading finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "platform/data/delta.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/system/error.hpp"

namespace {

using namespace zelvantas::data;

void require(bool holds) {
    if (!holds) std::abort();
}

void read_row_stream_back(std::string_view input) {
    try {
        const std::vector<Table> tables = read_row_stream(input);
        require(write_row_stream(tables) == input);
    } catch (const zelvantas::Error&) {
    }
}

// Whether two changes of `table` are written alike (a NaN compares unequal to itself).
bool same_bytes(const TableDelta& table, const Change& a, const Change& b) {
    const TableDelta with_a{table.name, table.columns, {a}};
    const TableDelta with_b{table.name, table.columns, {b}};
    return write_delta(std::span(&with_a, 1)) == write_delta(std::span(&with_b, 1));
}

void read_delta_back(std::string_view input) {
    std::vector<TableDelta> whole;
    try {
        whole = read_delta(input);
    } catch (const zelvantas::Error&) {
        return;
    }
    require(write_delta(whole) == input);
    // Only the first change of each table read: the rest are skipped by the next table.
    DeltaReader in(input);
    std::size_t t = 0;
    for (; in.next_table(); ++t) {
        require(t < whole.size() && in.name() == whole[t].name && in.columns() == whole[t].columns);
        Change first;
        require(in.next_change(first) == !whole[t].changes.empty());
        if (!whole[t].changes.empty()) require(same_bytes(whole[t], first, whole[t].changes.front()));
    }
    require(t == whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    read_row_stream_back(input);
    read_delta_back(input);
    return 0;
}
