#pragma once
// What the network and TRAXO consumption tests share: the consumption a recording stored, column
// by column, the running totals of a vehicle, the pending authorisations, and a way to make the
// next consumption insert fail.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "operations/authorization/station_road.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::testing {

// The consumptions stored after the fixture's (keys from 1000 on), each as column -> text.
inline std::vector<std::map<std::string, std::string>> stored_consumptions(runtime::CallContext& context) {
    auto rows = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test", "SELECT * FROM Consumo WHERE ConsumoID >= 1000 ORDER BY ConsumoID"));
    std::vector<std::map<std::string, std::string>> found;
    for (rows.open(); !rows.eof(); rows.next()) {
        std::map<std::string, std::string> row;
        for (const auto& column : rows.columns()) {
            std::string name = column.name;
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            row[name] = field_text(rows, column.name);
        }
        found.push_back(std::move(row));
    }
    return found;
}

// Compares the named columns (written in any letter case) of a stored consumption.
inline void expect_columns(const std::map<std::string, std::string>& row,
                           const std::vector<std::pair<std::string, std::string>>& expected) {
    for (const auto& [column, value] : expected) {
        std::string name = column;
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto found = row.find(name);
        ASSERT_NE(found, row.end()) << column;
        EXPECT_EQ(found->second, value) << column;
    }
}

// A vehicle's running totals of money and litres of the shift and its loads of the day.
inline std::string running_totals(runtime::CallContext& context, int VehiculoID) {
    const auto rows = query_rows(context, "SELECT ActualMNTurno, ActualLTTurno, ActualCargas FROM Vehiculo WHERE "
                                          "VehiculoID = " + std::to_string(VehiculoID));
    return rows.empty() ? std::string() : rows.front();
}

inline std::vector<std::string> pending_authorizations(runtime::CallContext& context) {
    return query_rows(context, "SELECT AutorizacionID FROM Autorizacion ORDER BY AutorizacionID");
}

// Takes the key the next consumption would draw (the counter starts at 1000), so that its insert
// fails on the duplicate key.
inline void block_next_consumption(runtime::CallContext& context) {
    run_sql(context, "INSERT INTO Consumo (ConsumoID, Serie) VALUES (1000, 'BLOQUEO')");
    // On PostgreSQL each attempt draws a key of its own apart from its transaction: every other
    // consumption's insert fails as well.
    inject_failure(context, "INSERT", "Consumo", "NEW.Serie <> 'BLOQUEO'");
}

// Takes away what block_next_consumption put in the way.
inline void unblock_consumptions(runtime::CallContext& context) {
    remove_failure(context, "INSERT", "Consumo");
    run_sql(context, "DELETE FROM Consumo WHERE ConsumoID = 1000");
}

}  // namespace zelvantas::testing
