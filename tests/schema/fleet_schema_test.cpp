// The server's tables on both drivers: every one of them, with its columns, as docs/fleet-schema.md
// lists them, kept over a restart, and money stored to 4 decimals; the page's contents list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/text.hpp"
#include "support/database_test.hpp"
#include "support/test_data.hpp"

namespace zelvantas {
namespace {

using data::ItemKind;
using data::SchemaItem;

// One column as the documentation lists it and as a database describes it.
struct ColumnLine {
    std::string name;
    std::string sqlite;
    std::string postgresql;
    bool key = false;
};

// The tables of docs/fleet-schema.md: each "### <table>" heading followed by the rows of its
// "| Column | SQLite | PostgreSQL | Key |" table.
std::map<std::string, std::vector<ColumnLine>> documented_tables() {
    std::ifstream file(testing::source_file("docs/fleet-schema.md"));
    EXPECT_TRUE(file) << "docs/fleet-schema.md not found";
    std::map<std::string, std::vector<ColumnLine>> tables;
    std::string line, table;
    while (std::getline(file, line)) {
        if (line.rfind("### ", 0) == 0) {
            table = std::string(text::trim(line.substr(4)));
            tables[table];
            continue;
        }
        if (table.empty() || line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) cells.emplace_back(text::trim(cell));
        if (cells.size() < 4 || cells[0] == "Column") continue;
        tables[table].push_back({cells[0], cells[1], cells[2], cells[3] == "primary"});
    }
    return tables;
}

// The anchor a Markdown viewer gives a heading: lower case, blanks as '-', punctuation dropped.
std::string anchor_of(std::string_view heading) {
    std::string anchor;
    for (const char c : heading) {
        if (c == ' ')
            anchor += '-';
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return anchor;
}

std::string markdown(const std::vector<ColumnLine>& columns) {
    std::string out;
    for (const ColumnLine& c : columns)
        out += "| " + c.name + " | " + c.sqlite + " | " + c.postgresql + " | " +
               (c.key ? "primary" : "") + " |\n";
    return out;
}

class FleetSchema : public testing::DatabaseTest {
protected:
    // The columns of a table as the database describes them: SQLite gives the declared type,
    // PostgreSQL the type (for a domain, the type under it) as its catalogue writes it.
    std::vector<ColumnLine> described(std::string_view table) {
        static const char* const kSqlite =
            "SELECT name AS Columna, type AS Tipo, pk AS Llave FROM pragma_table_info(:Tabla) ORDER BY cid";
        static const char* const kPostgresql =
            "SELECT a.attname AS Columna, format_type(COALESCE(NULLIF(t.typbasetype, 0), a.atttypid), "
            "CASE WHEN t.typbasetype <> 0 THEN t.typtypmod ELSE a.atttypmod END) AS Tipo, "
            "CASE WHEN EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND "
            "i.indisprimary AND a.attnum = ANY (i.indkey)) THEN 1 ELSE 0 END AS Llave "
            "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            "WHERE a.attrelid = to_regclass(lower(:Tabla)) AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum";
        data::Connection c = connection();
        data::Dataset d = c.dataset(SchemaItem::from_text(
            ItemKind::Dataset, "columns", driver() == data::Driver::SQLite ? kSqlite : kPostgresql));
        std::vector<ColumnLine> columns;
        for (d.param("Tabla", table).open(); !d.eof(); d.next()) {
            ColumnLine line{d.as_text("Columna"), "", "", d.as_integer("Llave") > 0};
            (driver() == data::Driver::SQLite ? line.sqlite : line.postgresql) = d.as_text("Tipo");
            columns.push_back(line);
        }
        return columns;
    }

    // Every table of the database after start, as its catalogue names it (PostgreSQL: in lower
    // case); the database of a test holds only what the server made.
    std::vector<std::string> tables() {
        static const char* const kSqlite =
            "SELECT name AS Tabla FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
        static const char* const kPostgresql =
            "SELECT tablename AS Tabla FROM pg_tables WHERE schemaname = current_schema() ORDER BY tablename";
        data::Connection c = connection();
        data::Dataset d = c.dataset(SchemaItem::from_text(
            ItemKind::Dataset, "tables", driver() == data::Driver::SQLite ? kSqlite : kPostgresql));
        std::vector<std::string> names;
        for (d.open(); !d.eof(); d.next()) names.push_back(d.as_text("Tabla"));
        return names;
    }

    void run(std::string_view sql) { connection().command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute(); }

    double read(std::string_view sql) {
        data::Connection c = connection();
        data::Dataset d = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql));
        d.open();
        EXPECT_FALSE(d.eof()) << sql;
        return d.as_double("Valor");
    }
};

TEST_P(FleetSchema, ColumnsAreTheDocumentedOnes) {
    const auto documented = documented_tables();
    // A table the server makes and the page leaves out fails here, with its columns to paste.
    for (const std::string& table : tables()) {
        bool listed = false;
        for (const auto& entry : documented) listed = listed || text::iequals(entry.first, table);
        EXPECT_TRUE(listed) << table << " is not documented in docs/fleet-schema.md; the database has\n### "
                            << table << "\n\n| Column | SQLite | PostgreSQL | Key |\n|---|---|---|---|\n"
                            << markdown(described(table));
    }
    for (const auto& [table, columns] : documented) {
        const std::vector<ColumnLine> actual = described(table);
        bool same = actual.size() == columns.size();
        for (std::size_t i = 0; same && i < actual.size(); ++i) {
            const ColumnLine& doc = columns[i];
            const ColumnLine& db = actual[i];
            // PostgreSQL keeps unquoted names in lower case.
            same = (driver() == data::Driver::SQLite ? db.name == doc.name : text::iequals(db.name, doc.name)) &&
                   db.key == doc.key &&
                   (driver() == data::Driver::SQLite ? db.sqlite == doc.sqlite : db.postgresql == doc.postgresql);
        }
        EXPECT_TRUE(same) << "### " << table << "\nthe database has\n" << markdown(actual) << "documented:\n"
                          << markdown(columns);
    }
}

// A second start on the same database changes nothing and keeps the rows; the rounding triggers
// of SQLite are kept as they are.
TEST_P(FleetSchema, MadeOnAnEmptyDatabaseAndKeptOnRestart) {
    run("INSERT INTO Producto (ProductoID, Descripcion, Precio) VALUES (1, 'MAGNA', 21.5)");
    const std::vector<ColumnLine> before = described("Consumo");
    // A trigger made again would take a new row in SQLite's catalogue.
    static const char* const kTriggers =
        "SELECT COUNT(*) * 1000000 + SUM(rowid) AS Valor FROM sqlite_schema WHERE type = 'trigger'";
    const double triggers_before = driver() == data::Driver::SQLite ? read(kTriggers) : 0;
    auto second_start = data::make_pool(settings(), schema());
    second_start->acquire().create_missing_tables();

    EXPECT_EQ(read("SELECT Precio AS Valor FROM Producto WHERE ProductoID = 1"), 21.5);
    EXPECT_EQ(markdown(described("Consumo")), markdown(before));
    if (driver() == data::Driver::SQLite) {
        EXPECT_GT(triggers_before, 0);
        EXPECT_EQ(read(kTriggers), triggers_before);
    }
}

// Money and quantities keep 4 decimals however they are written: bound as a double, as text, by
// an insert or by an update that adds to a running total.
TEST_P(FleetSchema, MoneyIsStoredToFourDecimals) {
    data::Connection c = connection();
    const auto insert = SchemaItem::from_text(
        ItemKind::Command, "", "INSERT INTO Autorizacion (AutorizacionID, Importe, Cantidad) VALUES (:ID, :Importe, :Cantidad)");
    c.command(insert).param("ID", 1).param("Importe", 9500.0 / 22).param("Cantidad", "12.34567").execute();
    c.command(insert).param("ID", 2).param("Importe", 0.1).param("Cantidad", 500).execute();
    c.command(insert).param("ID", 3).param("Importe", 0.2).execute();

    EXPECT_EQ(read("SELECT Importe AS Valor FROM Autorizacion WHERE AutorizacionID = 1"), 431.8182);
    EXPECT_EQ(read("SELECT Cantidad AS Valor FROM Autorizacion WHERE AutorizacionID = 1"), 12.3457);
    EXPECT_EQ(read("SELECT Cantidad AS Valor FROM Autorizacion WHERE AutorizacionID = 2"), 500.0);
    // 0.1 + 0.2 as doubles is 0.30000000000000004; the rule for sums gives 0.3 on both.
    EXPECT_EQ(read("SELECT ROUND(SUM(Importe), 4) AS Valor FROM Autorizacion WHERE AutorizacionID IN (2, 3)"), 0.3);
    EXPECT_EQ(read("SELECT Cantidad AS Valor FROM Autorizacion WHERE AutorizacionID = 3"), 0.0);  // the default

    run("INSERT INTO Vehiculo (VehiculoID, ActualMNDia) VALUES (1, 0.1)");
    c.command(SchemaItem::from_text(ItemKind::Command, "",
                                    "UPDATE Vehiculo SET ActualMNDia = ActualMNDia + :Importe WHERE VehiculoID = 1"))
        .param("Importe", 1.0 / 3)
        .execute();
    EXPECT_EQ(read("SELECT ActualMNDia AS Valor FROM Vehiculo WHERE VehiculoID = 1"), 0.4333);
    // Rates are doubles and keep every digit.
    run("INSERT INTO Estacion (EstacionID, IVA) VALUES (1, 16.123456789)");
    EXPECT_EQ(read("SELECT IVA AS Valor FROM Estacion WHERE EstacionID = 1"), 16.123456789);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FleetSchema, testing::kBothDrivers, testing::driver_case_name);

// The contents list links every section and table of the page, in the page's order.
TEST(FleetSchemaPage, ContentsLinkEveryHeadingInOrder) {
    std::ifstream file(testing::source_file("docs/fleet-schema.md"));
    ASSERT_TRUE(file) << "docs/fleet-schema.md not found";
    std::vector<std::string> headings, links;
    bool in_contents = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("## Contents", 0) == 0) {
            in_contents = true;
            continue;
        }
        if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) {
            in_contents = false;
            headings.push_back("#" + anchor_of(text::trim(line.substr(line.find(' ') + 1))));
        }
        for (std::size_t at = line.find("](#"); in_contents && at != std::string::npos; at = line.find("](#", at)) {
            const std::size_t end = line.find(')', at);
            links.push_back(line.substr(at + 2, end - at - 2));
            at = end;
        }
    }
    EXPECT_EQ(links, headings);
}

}  // namespace
}  // namespace zelvantas
