#pragma once
// What the receivables and reports tests share: statements of their own on the server's
// database, to add rows and to read back what the operations wrote.
#include <string>
#include <vector>

#include "platform/data/schema.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::testing {

class ReceivablesTest : public OperationTest {
protected:
    // One statement of the test on the server's database.
    void run(const std::string& sql) const {
        runtime::CallContext call = context();
        call.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "", sql)).execute();
    }

    // The rows of a query, each field read with `read` (as_double, as_text, ...).
    template <typename Read>
    auto rows(const std::string& sql, Read read) const {
        runtime::CallContext call = context();
        auto query = call.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "", sql));
        std::vector<std::vector<decltype(read(query, std::string()))>> out;
        for (query.open(); !query.eof(); query.next()) {
            auto& row = out.emplace_back();
            for (const auto& column : query.columns()) row.push_back(read(query, column.name));
        }
        return out;
    }
    std::vector<std::vector<std::string>> texts(const std::string& sql) const {
        return rows(sql, [](const data::Dataset& d, const std::string& f) { return d.as_text(f); });
    }
    std::vector<std::vector<double>> numbers(const std::string& sql) const {
        return rows(sql, [](const data::Dataset& d, const std::string& f) { return d.as_double(f); });
    }
    double number(const std::string& sql) const {
        const auto found = numbers(sql);
        return found.empty() ? -1 : found.front().front();
    }
    std::vector<std::vector<double>> dates(const std::string& sql) const {
        return rows(sql, [](const data::Dataset& d, const std::string& f) { return d.as_date_time(f); });
    }
    // The next number of a key counter.
    double counter(const std::string& campo) const {
        return number("SELECT Folio FROM Folio WHERE Campo = '" + campo + "'");
    }
};

inline double ole(int year, int month, int day, int hour = 0, int minute = 0) {
    return to_ole_date(CivilTime{.year = year, .month = month, .day = day, .hour = hour, .minute = minute});
}

}  // namespace zelvantas::testing
