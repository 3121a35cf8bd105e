#pragma once
// What an operation checks in its arguments before it draws a key, stores a row or sends anything
// to a bank, gateway or sibling service: a number that becomes money, a quantity or a price fits a
// numeric(19,4) column (finite, less than 10^15 in size); an amount that only makes sense above
// zero is above zero; a stored date lies in the years 1 to 9999; a text that fills a column of a
// declared size fits it. A NaN or infinite amount would make a balance unreadable, a negative
// coupon would raise a customer's credit, and a date past 9999 could not be read back, so each is
// refused before anything happens; each operation answers a refusal in its own form (its code and
// a text, or a remote error where it has none).
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system/text.hpp"

namespace zelvantas::runtime {

// A money column keeps 15 digits before the point: every amount must be smaller than this in size.
inline constexpr double kAmountLimit = 1e15;

// Finite and smaller than kAmountLimit in size (zero and negative values pass).
bool is_amount(double value);
// is_amount and greater than zero.
bool is_positive_amount(double value);
// An OLE date between 0001-01-01 00:00 and 9999-12-31 23:59:59.999.
bool is_stored_date(double ole);

// Characters of UTF-8 text, and its first characters (text.hpp).
using text::character_count;
using text::first_characters;
// The size in characters that the schema declares for `table`.`column` (a VARCHAR(n) column);
// data::ColumnSizes::of.
std::size_t column_size(std::string_view table, std::string_view column);
// The text cut to the size of `table`.`column`, for the few texts that are cut rather than refused.
std::string fit_to_column(std::string_view table, std::string_view column, std::string_view text);

// The arguments of one call checked in turn; the first that fails gives the refusal, a sentence
// that names the argument and its value ("Importe -5 is not greater than zero"). Usage:
//   if (auto door = DoorCheck().positive("Importe", Importe); !door) return refuse(door.refusal());
class DoorCheck {
public:
    DoorCheck& amount(std::string_view name, double value);
    DoorCheck& positive(std::string_view name, double value);
    DoorCheck& not_negative(std::string_view name, double value);
    // An amount of whole cents: what a bank or gateway is sent is what is stored, never a
    // fraction of a cent rounded away on one side only.
    DoorCheck& cents(std::string_view name, double value);
    DoorCheck& date(std::string_view name, double ole);
    // A text of at most `max_characters` characters.
    DoorCheck& text(std::string_view name, std::string_view value, std::size_t max_characters);
    // A text that fills `table`.`column`: at most the size the schema declares for it. The
    // refusal names the argument `name`, the column's name when none is given.
    DoorCheck& column(std::string_view table, std::string_view column, std::string_view value,
                      std::string_view name = {});

    explicit operator bool() const { return refusal_.empty(); }
    // Empty while every argument passed.
    const std::string& refusal() const { return refusal_; }
    // For an operation whose only refusal form is a remote error: raises
    // Error("EArgumentException", refusal) when an argument failed.
    void raise_if_refused() const;

private:
    // Sets the refusal: "<name> <what>".
    DoorCheck& refuse(std::string_view name, const std::string& what);
    std::string refusal_;
};

}  // namespace zelvantas::runtime
