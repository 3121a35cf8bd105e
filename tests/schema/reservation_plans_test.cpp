// A pump's pending authorisations pile up with the coupon reservations validated there and never
// burnt. The statements that look for one group's reservations, or for the pump's card
// authorisations, must seek by the group or by the kind instead of walking every row of the pump:
// they run inside the coupon burn's write transaction, so a walk grows with the table and holds up
// every writer. SQLite has no statistics to go by and takes the index with the most equal
// columns; these are the plans it makes, on a database whose tables an earlier start made with
// the old station-pump index.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "schema_names.hpp"
#include "support/database_test.hpp"

namespace zelvantas {
namespace {

using data::ItemKind;
using data::SchemaItem;

class ReservationPlans : public testing::DatabaseTest {
protected:
    // The lines of SQLite's plan that read Autorizacion, one a line.
    std::string plan(const SchemaItem& item) {
        data::Connection c = connection();
        data::Dataset rows = c.dataset(item.framed("EXPLAIN QUERY PLAN ", ""));
        rows.open();
        std::string lines;
        for (; !rows.eof(); rows.next()) {
            const std::string detail = rows.as_text("detail");
            if (detail.find("Autorizacion") != std::string::npos) lines += detail + "\n";
        }
        return lines;
    }
};

TEST_P(ReservationPlans, GroupAndPumpLookupsSeekByGroupOrKind) {
    // The index an earlier start made, and a restart that brings the schema up to date.
    connection().command(SchemaItem::from_text(ItemKind::Command, "",
                                               "CREATE INDEX IF NOT EXISTS Autorizacion_Bomba "
                                               "ON Autorizacion (EstacionID, PosicionCarga)"))
        .execute();
    data::make_pool(settings(), schema())->acquire().create_missing_tables();

    constexpr std::string_view kGroupAtPump = "(ClienteID=? AND Tipo=? AND EstacionID=? AND PosicionCarga=?)";
    constexpr std::string_view kGroup = "(ClienteID=?";
    const struct {
        ItemKind kind;
        std::string_view name;
        std::string_view seek;
    } cases[] = {
        {ItemKind::Dataset, data::datasets::Cupon_ImporteAutorizado, kGroupAtPump},
        {ItemKind::Command, data::commands::spModificaCupon3, kGroupAtPump},
        {ItemKind::Dataset, data::datasets::spCuponesDelGrupo, kGroup},
        {ItemKind::Command, data::commands::spCancelaGrupo, kGroup},
        {ItemKind::Dataset, data::datasets::BuscaAutorizacionCupon, kGroup},
        {ItemKind::Dataset, data::datasets::BuscaAutorizacionCuponLista, kGroup},
        {ItemKind::Dataset, data::datasets::spREDAutorizaciones, "(EstacionID=? AND PosicionCarga=? AND Tipo=?)"},
    };
    for (const auto& c : cases) {
        const data::Schema& s = schema();
        const SchemaItem& item = c.kind == ItemKind::Dataset ? s.dataset(c.name) : s.command(c.name);
        const std::string lines = plan(item);
        EXPECT_NE(lines.find("SEARCH"), std::string::npos) << c.name << ":\n" << lines;
        EXPECT_NE(lines.find(c.seek), std::string::npos) << c.name << ":\n" << lines;
    }
}

// The plans are SQLite's own; PostgreSQL chooses from its statistics.
INSTANTIATE_TEST_SUITE_P(Drivers, ReservationPlans, ::testing::Values(data::Driver::SQLite),
                         testing::driver_case_name);

}  // namespace
}  // namespace zelvantas
