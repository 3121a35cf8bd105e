#pragma once
// Folio: the key generator. It hands out consecutive numbers from the named counters of the table
// Folio (Campo, Serie, Folio), the keys of the rows the operations create.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/connection.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::runtime {

// The number drawn from the counter (Campo, Serie): a counter that does not exist yet is created
// and gives 1; an existing one gives its stored number and keeps that number plus one. Drawing and
// incrementing are one statement, so parallel callers never get the same number and a new counter
// comes into being once. A database failure raises, with nothing drawn; so does a Campo of more
// than 50 characters or a Serie of more than 5, the sizes of the table's key
// (Error "EArgumentException").
//
// The draw commits at once, as a statement of its own, whatever the caller does afterwards: a
// number once drawn stays used, and a counter may have gaps. While `connection` holds a
// transaction open on PostgreSQL, the draw runs apart from it on a connection of its own
// (data::Connection::apart), so that the counter's row is locked for the draw alone and not until
// the caller's COMMIT, where every other caller drawing from the same counter would wait for it.
// On SQLite one connection writes at a time: there the draw joins the open transaction, and goes
// back with its rollback.
std::int32_t Folio(data::Connection& connection, std::string_view Campo, std::string_view Serie);
// The same on the call's connection (the remote operation Folio).
std::int32_t Folio(CallContext& context, const std::string& Campo, const std::string& Serie);

// `count` (at least 1) consecutive numbers of the counter drawn at once, as Folio draws one: the
// first of them is returned, and the counter keeps the number after the last. The keys of one
// batch (the coupons of a batch or of an invoice line) stay consecutive however many callers draw
// from the same counter meanwhile.
std::int32_t FolioBlock(data::Connection& connection, std::string_view Campo, std::string_view Serie,
                        std::int32_t count);

// A number of a counter (with an empty Serie) drawn ahead of the transaction that stores it. On
// PostgreSQL outside a transaction the draw is sent ahead (data::Dataset::send), so that it goes
// to the server with the caller's next statements, in the same round trip, and commits there, as
// a statement of its own would; a number drawn so and not used stays a gap of its counter. In a
// transaction, and on SQLite, the number is drawn only when asked for, as Folio draws it.
class KeyAhead {
public:
    KeyAhead(data::Connection& connection, std::string_view Campo);
    // The number: the one drawn ahead, or one drawn now. A number drawn ahead comes back at every
    // call, also to a transaction run again; one drawn now is drawn again at the next call, since
    // a rollback may give it back.
    std::int32_t get();

private:
    data::Connection& connection_;
    std::string campo_;
    std::optional<data::Dataset> ahead_;
};

}  // namespace zelvantas::runtime
