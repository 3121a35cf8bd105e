#include "runtime/door_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/data/column_sizes.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::runtime {

bool is_amount(double value) { return std::isfinite(value) && std::fabs(value) < kAmountLimit; }

bool is_positive_amount(double value) { return is_amount(value) && value > 0; }

bool is_stored_date(double ole) {
    // Year 1 and year 9999 lie well inside this bound; past it the conversion itself refuses.
    if (!std::isfinite(ole) || std::fabs(ole) > 3'000'000.0) return false;
    const int year = from_ole_date(ole).year;
    return year >= 1 && year <= 9999;
}

std::size_t column_size(std::string_view table, std::string_view column) {
    return data::embedded_schema().column_sizes().of(table, column);
}

std::string fit_to_column(std::string_view table, std::string_view column, std::string_view text) {
    return first_characters(text, column_size(table, column));
}

DoorCheck& DoorCheck::refuse(std::string_view name, const std::string& what) {
    refusal_ = fmt::format("{} {}", name, what);
    return *this;
}

// Each check formats its refusal only when the argument fails and no earlier one did: the checks
// run on every call, some inside a transaction that holds the SQLite writer's turn, and a passing
// argument costs a comparison alone.
DoorCheck& DoorCheck::amount(std::string_view name, double value) {
    if (!refusal_.empty() || is_amount(value)) return *this;
    return refuse(name, fmt::format("{} is not a valid amount", value));
}

DoorCheck& DoorCheck::positive(std::string_view name, double value) {
    amount(name, value);
    if (!refusal_.empty() || value > 0) return *this;
    return refuse(name, fmt::format("{} is not greater than zero", value));
}

DoorCheck& DoorCheck::not_negative(std::string_view name, double value) {
    amount(name, value);
    if (!refusal_.empty() || !(value < 0)) return *this;
    return refuse(name, fmt::format("{} is less than zero", value));
}

DoorCheck& DoorCheck::cents(std::string_view name, double value) {
    amount(name, value);
    const double cents = value * 100;
    // Far below a cent, and above the error of a decimal amount held as a double (which grows
    // with its size: at 10^12 it is some hundredths of a cent).
    const double tolerance = std::max(1e-6, std::fabs(cents) * 4 * std::numeric_limits<double>::epsilon());
    if (!refusal_.empty() || !(std::fabs(cents - std::round(cents)) > tolerance)) return *this;
    return refuse(name, fmt::format("{} has more than two decimals", value));
}

DoorCheck& DoorCheck::date(std::string_view name, double ole) {
    if (!refusal_.empty() || is_stored_date(ole)) return *this;
    return refuse(name, fmt::format("{} is not a date between 0001-01-01 and 9999-12-31", ole));
}

DoorCheck& DoorCheck::text(std::string_view name, std::string_view value, std::size_t max_characters) {
    if (!refusal_.empty()) return *this;
    const std::size_t characters = character_count(value);
    if (characters <= max_characters) return *this;
    return refuse(name, fmt::format("has {} characters, more than the {} it may have", characters, max_characters));
}

DoorCheck& DoorCheck::column(std::string_view table, std::string_view column, std::string_view value,
                              std::string_view name) {
    return text(name.empty() ? column : name, value, column_size(table, column));
}

void DoorCheck::raise_if_refused() const {
    if (!refusal_.empty()) throw Error("EArgumentException", refusal_);
}

}  // namespace zelvantas::runtime
