/*
 * Runs an authorisation and its recording as two transactions on a single SQLite connection, with
 * a small statement cache underneath. dataset() and command() look up a schema item and return a
 * Statement that collects parameters; run() then gets the prepared statement from kept(), binds,
 * steps to the end and resets it for the next use. The authorisation key returned by authorize()
 * links the two halves: floor_pair() reads that authorisation, deletes it and records the
 * consumption under the same number. SQLite errors surface as exceptions from check().
 */
#include "sqlite_floor.hpp"

#include <stdexcept>
#include <vector>

#include "operations.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/ole_date.hpp"
#include "schema_names.hpp"

namespace zelvantas::bench {

BareSqlite::BareSqlite(const std::string& file) {
    // The flags do not include SQLITE_OPEN_CREATE, so the file has to exist already; a missing one
    // throws instead of giving an empty database.
    check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr));
    // In WAL mode with synchronous FULL, the log is synced at each commit that writes, so the cost
    // of those syncs is part of the measurement.
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA temp_store = MEMORY");
}

BareSqlite::~BareSqlite() {
    // Statements are finalized first, because sqlite3_close_v2 keeps a connection alive until its
    // last statement is gone.
    for (auto& [item, statement] : kept_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

void BareSqlite::check(int rc) const {
    // ROW and DONE are normal results of a step, so they pass along with OK. The message belongs
    // to the connection's latest error, so it is read before other work on it.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
}

void BareSqlite::exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

sqlite3_stmt* BareSqlite::kept(const data::SchemaItem& item) {
    // The cache is keyed by the item's address, not its name, so an item must stay where it is for
    // as long as this connection lives.
    if (const auto found = kept_.find(&item); found != kept_.end()) return found->second;
    const std::string& sql = item.statement(data::Driver::SQLite).sql;
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
    return kept_.emplace(&item, statement).first->second;
}

BareSqlite::Statement BareSqlite::dataset(std::string_view name) {
    return Statement(*this, data::embedded_schema().dataset(name));
}

BareSqlite::Statement BareSqlite::command(std::string_view name) {
    return Statement(*this, data::embedded_schema().command(name));
}

BareSqlite::Statement::Statement(BareSqlite& db, const data::SchemaItem& item)
    : WithParameters(data::Parameters(item)), db_(db) {}

std::int64_t BareSqlite::Statement::run() {
    sqlite3_stmt* statement = db_.kept(parameters_.item());
    // Text is bound with SQLITE_STATIC, which makes SQLite keep the pointer instead of copying.
    // This vector therefore has to outlive the steps, and the bindings are cleared before it goes.
    const std::vector<data::Value> values = parameters_.bound(data::Driver::SQLite);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1. A value that is not
        // text, an integer or a double is bound as NULL.
        const int index = int(i) + 1;
        const data::Value& value = values[i];
        if (const auto* s = std::get_if<std::string>(&value))
            sqlite3_bind_text(statement, index, s->data(), int(s->size()), SQLITE_STATIC);
        else if (const auto* n = std::get_if<std::int64_t>(&value))
            sqlite3_bind_int64(statement, index, *n);
        else if (const auto* d = std::get_if<double>(&value))
            sqlite3_bind_double(statement, index, *d);
        else
            sqlite3_bind_null(statement, index);
    }
    std::int64_t first = 0;
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) first = sqlite3_column_int64(statement, 0);
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
    // Reset comes before the check so that a failed step does not leave the kept statement in
    // mid-execution when check() throws.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    db_.check(rc);
    return first;
}

namespace {

namespace datasets = data::datasets;
namespace commands = data::commands;
using loadgen::kEstacion;
using loadgen::kGasolinero;
using loadgen::kProducto;

// The new key is the first column of the first row, which is what run() returns.
std::int64_t folio(BareSqlite& db, const char* campo) {
    return db.dataset(datasets::spFolio).param("Campo", campo).param("Serie", "").run();
}

// The card's authorisation: its key.
std::int64_t authorize(BareSqlite& db, int card) {
    const std::string referencia = loadgen::card_reference(card);
    db.dataset(datasets::spBuscaReferencia).param("Referencia", referencia).run();
    db.dataset(datasets::spPreciosCombustibles).run();
    // IMMEDIATE takes the write lock at the start. A deferred transaction that began with these
    // reads would have to upgrade at the insert, which can fail if another connection has written
    // meanwhile.
    db.exec("BEGIN IMMEDIATE");
    db.dataset(datasets::spBloqueaCliente).param("ClienteID", card).run();
    db.dataset(datasets::spBuscaAutorizacionTarjeta)
        .param("ClienteID", card).param("GasolineroID", kGasolinero).param("VehiculoID", card).run();
    db.dataset(datasets::ValidarTarAutorizaciones)
        .param("Identificador", kGasolinero).param("TarjetaID", card).param("ClienteID", card).run();
    db.dataset(datasets::CreditoDisponibleCliente).param("ClienteID", card).run();
    db.dataset(datasets::ValidarCliAutorizaciones)
        .param("Identificador", kGasolinero).param("GasolineroAutorizacion", kGasolinero).param("ClienteID", card)
        .run();
    db.dataset(datasets::SaldoTarjeta)
        .param("Identificador", kGasolinero).param("ClienteID", card).param("TarjetaID", card).run();
    const std::int64_t key = folio(db, "AutorizacionID");
    db.command(commands::spInsertarAutorizacion)
        .param("AutorizacionID", key).param("Fecha", data::DateTime{to_ole_date(SystemClock().now())})
        .param("Importe", 500.0).param("Cantidad", 21.6450).param("ImporteCantidad", "I").param("PosicionCarga", 1)
        .param("Referencia", referencia).param("EstacionID", kEstacion).param("VehiculoID", card)
        .param("ClienteID", card).param("GasolineroID", kGasolinero).param("Tipo", 1).param("Odometro", 0)
        .run();
    db.exec("COMMIT");
    return key;
}

}  // namespace

void floor_pair(BareSqlite& db) {
    const int card = loadgen::pick_card();
    db.dataset(datasets::spIVAEstacion).param("EstacionID", kEstacion).run();
    // authorize() has committed by the time it returns, so the read that follows finds a finished
    // authorisation.
    const std::int64_t key = authorize(db, card);
    db.dataset(datasets::spAutorizacion).param("AutorizacionID", key).run();
    db.dataset(datasets::spImpuestosCarga).param("ProductoID", kProducto).param("EstacionID", kEstacion).run();
    // The second transaction removes the authorisation, inserts the consumption and updates the
    // history, so the three changes are committed together.
    db.exec("BEGIN IMMEDIATE");
    db.command(commands::AutorizacionEliminar).param("AutorizacionID", key).run();
    db.dataset(datasets::spDatosVerifica1).param("VehiculoID", card).run();
    // folio() runs a different statement while this one's parameters are still being collected.
    // That works because nothing is bound until the final run(), and the new key is drawn inside
    // the same transaction.
    db.command(commands::spInsertaConsumo)
        .param("SecuenciaVenta", key).param("Serie", "EXT").param("EstacionID", kEstacion)
        .param("Tarjeta", loadgen::card_reference(card)).param("Cantidad", 20.5).param("Importe", 440.75)
        .param("ClienteID", card).param("VehiculoID", card).param("ConsumoID", folio(db, "ConsumoID"))
        .run();
    // Carries the same quantity and amount as the consumption above; change the two together.
    db.command(commands::spActualizaHistorial)
        .param("Cantidad", 20.5).param("Importe", 440.75).param("ClienteID", card).param("VehiculoID", card)
        .param("GasolineroID", kGasolinero).param("EnMes", 1).param("EnSemana", 1).param("EnDia", 1)
        .run();
    // This is the pair's second commit, after the one in authorize(), so a pair includes the cost
    // of two.
    db.exec("COMMIT");
}

}  // namespace zelvantas::bench
