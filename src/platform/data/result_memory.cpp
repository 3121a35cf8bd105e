#include "platform/data/result_memory.hpp"

#include <string>

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

// The value itself in its row, and the bytes of a text or binary value beside it.
std::size_t memory_of(const Value& value) {
    std::size_t bytes = sizeof(Value);
    if (const auto* s = std::get_if<std::string>(&value)) bytes += s->size();
    else if (const auto* b = std::get_if<Bytes>(&value)) bytes += b->bytes.size();
    return bytes;
}

}  // namespace

void ResultMemory::count(const Value& value) {
    used_ += memory_of(value);
    if (used_ > limit_) exceeded();
}

void ResultMemory::exceeded() const {
    throw Error(std::string(kDatabaseError), "The result of the statement is larger than the " +
                                                 std::to_string(limit_ >> 20) + " MiB it may take in memory");
}

}  // namespace zelvantas::data
