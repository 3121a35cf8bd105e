/*
 * Adds up the size of the values read and throws once the sum passes the limit; a value still
 * within it also goes to the outer charge, which is called in steps of at least 1 MiB.
 */
#include "platform/data/result_memory.hpp"

#include <string>

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {

std::size_t memory_of(const Value& value) {
    std::size_t bytes = sizeof(Value);
    if (const auto* s = std::get_if<std::string>(&value)) bytes += s->size();
    else if (const auto* b = std::get_if<Bytes>(&value)) bytes += b->bytes.size();
    return bytes;
}

void ChargeInSteps::add(std::size_t bytes) {
    if (!charge_) return;
    pending_ += bytes;
    // Less than 1 MiB can stay pending uncharged when reading ends; three adds of 400 KiB go on
    // together as 1200 KiB.
    if (pending_ < kStep) return;
    charge_(pending_);
    pending_ = 0;
}

void ResultMemory::count(const Value& value) {
    const std::size_t bytes = memory_of(value);
    used_ += bytes;
    if (used_ > limit_) exceeded();
    charged_.add(bytes);
}

void ResultMemory::exceeded() const {
    throw Error(std::string(kDatabaseError), "The result of the statement is larger than the " +
                                                 std::to_string(limit_ >> 20) + " MiB it may take in memory");
}

}  // namespace zelvantas::data
