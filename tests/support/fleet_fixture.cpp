/*
 * Fills a test database in two ways, both through a pool built on a schema parsed from SQL text.
 * One makes the missing tables and runs the fixture's scripts; the other inserts numbered
 * customers, vehicles and card references through named, parameterised commands and returns their
 * keys. The second makes no tables, so they must exist before it runs. Each does its inserts on
 * one connection and commits once at the end.
 */
#include "support/fleet_fixture.hpp"

#include <cstdio>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"

namespace zelvantas::testing {

void load_fleet_fixture(const data::Settings& database) {
    // Tables come first, from the built-in schema, because the pool below knows only the fixture's
    // own scripts.
    data::make_pool(database, data::embedded_schema())->acquire().create_missing_tables();
    // The fixture's file is a schema file of start-up scripts: running them, all in one
    // transaction, loads the rows.
    const std::vector<data::SchemaFile> files{{"fleet_fixture.sql", fleet_fixture_sql()}};
    const data::Schema rows = data::Schema::parse(files);
    auto pool = data::make_pool(database, rows);
    data::Connection connection = pool->acquire();
    data::Transaction transaction(connection);
    connection.run_scripts();
    transaction.commit();
}

// Customer and vehicle take the number first_id + i: 50 cards from 100000 use 100000 to 100049, so
// a further call must start at 100050 or later to keep keys apart. A count of zero gives an empty
// list.
std::vector<GeneratedCard> add_fleet_cards(const data::Settings& database, int count, int first_id) {
    static const char* const kText = R"sql(
-- @command Cliente
INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, RazonSocial, RFC, PlazoPago, Estatus, LimiteCredito,
                     FormaPagoID, FormaCompraID)
VALUES (:ID, 9000, :Nombre, :Nombre, 'GEN010101AA1', 30, 'A', 1000000000, 2, 1)

-- @command Vehiculo
INSERT INTO Vehiculo (VehiculoID, ClienteID, GasolineroID, Nombre, Identificacion, NIP, Estatus, CargasMaximas,
                      FechaAlta, FechaExpira, Clasificacion, ProductoAutorizado, Lunes, Martes, Miercoles, Jueves,
                      Viernes, Sabado, Domingo)
VALUES (:ID, :ID, 9000, :Nombre, :Nombre, '1234', 'A', 1000000, '2025-01-01 00:00:00.000',
        '2099-12-31 00:00:00.000', 7, '123', :Horario, :Horario, :Horario, :Horario, :Horario, :Horario, :Horario)

-- @command Referencia
INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES (:ID, 1, :Referencia)
)sql";
    // Parsed on the first call only and shared by later ones.
    static const data::Schema schema = [] {
        const std::vector<data::SchemaFile> files{{"cards.sql", kText}};
        return data::Schema::parse(files);
    }();
    // One character for each hour of the day, bound to all seven weekday columns.
    const std::string open_all_day(24, '1');
    std::vector<GeneratedCard> cards;
    auto pool = data::make_pool(database, schema);
    data::Connection connection = pool->acquire();
    data::Transaction transaction(connection);
    for (int i = 0; i < count; ++i) {
        GeneratedCard card;
        card.ClienteID = card.VehiculoID = first_id + i;
        char reference[32];
        // Vehicle 100000 gives "0001900000100000".
        std::snprintf(reference, sizeof reference, "0001%04d%08d", 9000, card.VehiculoID);
        card.Referencia = reference;
        const std::string name = "CARGA " + std::to_string(card.VehiculoID);
        // Parent rows go first: the vehicle carries the customer's key, and the reference the
        // vehicle's.
        connection.command("Cliente").param("ID", card.ClienteID).param("Nombre", name).execute();
        connection.command("Vehiculo")
            .param("ID", card.VehiculoID)
            .param("Nombre", name)
            .param("Horario", open_all_day)
            .execute();
        connection.command("Referencia").param("ID", card.VehiculoID).param("Referencia", card.Referencia).execute();
        cards.push_back(std::move(card));
    }
    transaction.commit();
    return cards;
}

}  // namespace zelvantas::testing
