#include "operations/consumption/customer_sums_lock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/data/schema.hpp"

namespace zelvantas::operations::consumption {

namespace {

// Whether every customer named for the first time sorts after all those named before it.
bool taken_ascending(std::span<const std::int32_t> customers) {
    for (std::size_t i = 1; i < customers.size(); ++i) {
        const auto before = customers.first(i);
        if (customers[i] < *std::max_element(before.begin(), before.end()) &&
            std::find(before.begin(), before.end(), customers[i]) == before.end())
            return false;
    }
    return true;
}

}  // namespace

void take_customer_sums_in_order(runtime::CallContext& context, std::span<const std::int32_t> customers) {
    if (context.connection().driver() != data::Driver::PostgreSQL || taken_ascending(customers)) return;
    std::vector<std::int32_t> ordered(customers.begin(), customers.end());
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    // The rows are locked as the sort hands them on: in ClienteID order.
    static const data::SchemaItem lock = data::SchemaItem::from_text(
        data::ItemKind::Dataset, "SaldoCliente in order",
        "SELECT ClienteID FROM SaldoCliente WHERE ClienteID = ANY (CAST(:ClienteIDs AS INTEGER[])) "
        "ORDER BY ClienteID FOR UPDATE");
    std::string array;
    for (const std::int32_t ClienteID : ordered) array += fmt::format("{}{}", array.empty() ? "{" : ",", ClienteID);
    context.connection().dataset(lock).param("ClienteIDs", array + "}").open();
}

}  // namespace zelvantas::operations::consumption
