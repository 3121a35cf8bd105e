#include "operations/consumption/consumption_recording.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "operations/consumption/consumption_row.hpp"
#include "operations/consumption/customer_sums_lock.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::consumption {

namespace datasets = data::datasets;
namespace commands = data::commands;
using LibraryZelvantas::TConsumo;

namespace {

constexpr const char* kErrorGuardarConsumo =
    "%s -> Consumo Manual Tarjeta LIQ - EstacionID: %d | TramaID: %d | Referencia: %s ( %s ) ";
constexpr const char* kErrorGuardarConsumoDebito =
    "%s -> Consumo Manual Tarjeta LIQ - Movimiento Debito - EstacionID: %d | TramaID: %d | Referencia: %s ( %s ) ";
constexpr const char* kErrorGuardarConsumo2 =
    "%s -> Consumo Tarjeta - EstacionID: %d | TramaID: %d | Referencia: %s ( %s ) ";
constexpr const char* kErrorGuardarConsumo2Debito =
    "%s -> Consumo Tarjeta - Movimiento Debito - EstacionID: %d | TramaID: %d | Referencia: %s ( %s ) ";
constexpr const char* kErrorBancaria =
    "%s -> Consumo Bancaria - EstacionID: %d | TramaID: %d | Referencia: %s ( %s ) ";
constexpr const char* kTiempoGuardarConsumo =
    "%s -> Consumo Manual Tarjeta LIQ - EstacionID: %d | TramaID: %d | Tiempo Estimado: %d ";

void log_error(CallContext& context, const char* pattern, const TConsumo& Consumo, std::string_view message) {
    context.write_log(kErrorLog, runtime::format_text(pattern, runtime::log_time_stamp(context.now()),
                                                      Consumo.EstacionID, Consumo.SecuenciaVenta,
                                                      runtime::mask_reference(Consumo.Tarjeta), message));
}

// Whole seconds from `start` to `end` (truncated).
std::int64_t seconds_between(const CivilTime& start, const CivilTime& end) {
    const auto milliseconds = std::llround((to_ole_date(end) - to_ole_date(start)) * 86'400'000.0);
    return milliseconds / 1000;
}

// Performance since the vehicle's last fuel load, in distance per litre. A load without quantity
// has none: 0, where a division would fail the sale.
double rendimiento(CallContext& context, const TConsumo& Consumo) {
    if (Consumo.Cantidad == 0) return 0;
    const std::int32_t KMS = DatosVerifica1(context, Consumo.VehiculoID).KMS;
    // The distance in double: two odometer readings far apart would overflow a 32-bit difference.
    return runtime::Redondea(3, (static_cast<double>(Consumo.Kilometraje) - KMS) / Consumo.Cantidad);
}

// The company-debit row of a sale: the same row charged to the station's company customer and
// its first vehicle, with a key of its own. Nothing when the station has no such customer.
std::optional<ConsumoRow> debit_row(CallContext& context, const ConsumoRow& first) {
    auto empresa = context.dataset(datasets::BuscaClienteEmpresaDebito);
    empresa.param("EstacionID", first.EstacionID).open();
    if (empresa.eof()) return std::nullopt;
    ConsumoRow debit = first;
    debit.ClienteID = empresa.as_integer("ClienteID");
    debit.VehiculoID = empresa.as_integer("VehiculoID");
    debit.ConsumoID = runtime::Folio(context.connection(), "ConsumoID", "");
    debit.FechaServidor = to_ole_date(context.now());
    return debit;
}

// Inserts a sale's row and its company-debit row, if any, in ascending ClienteID order (the sale's
// row first between equals). On PostgreSQL each insert locks its customer's kept sums
// (SaldoCliente) until the commit, and one statement that moves several customers locks them in
// that order: a sale that took them the other way round could deadlock with such a statement.
// When the caller's transaction goes on to move `later_customers` (customer_sums_lock.hpp), the
// sale first takes those too, in the same order. `name_failures` is told which row a failure from
// then on is named after (true: the debit row): the first row's for the locks, each row as it goes
// in, and the debit row, when there is one, once both are in, as the sale's later steps have always
// named their failures.
template <typename NameFailures>
void insert_sale_rows(CallContext& context, const ConsumoRow& row, const std::optional<ConsumoRow>& debit,
                      std::span<const std::int32_t> later_customers, NameFailures name_failures) {
    const bool debit_first = debit && debit->ClienteID < row.ClienteID;
    if (!later_customers.empty()) {
        std::vector<std::int32_t> customers{row.ClienteID};
        if (debit) customers.insert(debit_first ? customers.begin() : customers.end(), debit->ClienteID);
        customers.insert(customers.end(), later_customers.begin(), later_customers.end());
        name_failures(debit_first);
        take_customer_sums_in_order(context, customers);
    }
    if (debit_first) {
        name_failures(true);
        insert_consumo(context, *debit);
    }
    name_failures(false);
    insert_consumo(context, row);
    if (!debit) return;
    name_failures(true);
    if (!debit_first) insert_consumo(context, *debit);
}

// Whether the card's customer buys on an audited purchase form (2 debit, 5 prepaid): those sales
// also charge the station's company.
bool audited_card(CallContext& context, const std::string& Tarjeta) {
    auto datos = context.dataset(datasets::spBuscaDatosVehiculoXReferencia);
    datos.param("Referencia", Tarjeta).open();
    if (datos.eof()) return false;
    const std::int32_t forma = datos.as_integer("FormaCompraID");
    return forma == 2 || forma == 5;
}

// What the system log says of a sale recorded at the liquidation.
struct SystemLogEntry {
    std::int32_t BitacoraSistemaID = 0;
    std::int32_t Sistema = kSistema;
    std::int32_t EstacionID = 0, TurnoID = 0, ClienteID = 0, OpcionID = 0;
    std::string Mensaje;
};

void insert_system_log(CallContext& context, const SystemLogEntry& entry) {
    context.command(commands::Insert_dbo_BitacoraSistema)
        .param("BitacoraSistemaID", entry.BitacoraSistemaID)
        .param("Fecha", data::DateTime{to_ole_date(context.now())})
        .param("Sistema", entry.Sistema)
        .param("EstacionID", entry.EstacionID)
        .param("TurnoID", entry.TurnoID)
        .param("ClienteID", entry.ClienteID)
        .param("Mensaje", runtime::fit_to_column("BitacoraSistema", "Mensaje", entry.Mensaje))
        .param("OpcionID", entry.OpcionID)
        .execute();
}

// The system-log row of series "CT" and "CV", its key drawn now; none for other series or when
// the key cannot be drawn.
std::optional<SystemLogEntry> system_log_entry(CallContext& context, const TConsumo& Consumo) {
    const bool tarjeta = Consumo.Serie == "CT";
    if (!tarjeta && Consumo.Serie != "CV") return std::nullopt;
    SystemLogEntry entry;
    entry.EstacionID = Consumo.EstacionID;
    entry.TurnoID = Consumo.Turno;
    entry.ClienteID = Consumo.ClienteID;  // the record's own, also 0 or -1
    entry.OpcionID = tarjeta ? kOpcionConsumoTarjeta : kOpcionConsumoCupon;
    entry.Mensaje = runtime::format_text(tarjeta ? "Registro de consumo CT. Ticket %d [%s] en Liquidación. UsuarioID (%d)"
                                                 : "Registro de consumo cupón. Ticket %d [%s] en Liquidación. UsuarioID (%d)",
                                         Consumo.SecuenciaVenta, Consumo.Referencia, Consumo.UsuarioID);
    if (!context.try_step("GuardarConsumo: BitacoraSistema key", [&] {
            entry.BitacoraSistemaID = runtime::Folio(context.connection(), "BitacoraSistemaID", "");
        }))
        return std::nullopt;
    return entry;
}

// The system-log row inside the sale's transaction, as a step of its own: its failure leaves the
// sale's transaction usable and is not reported to the caller.
void write_system_log(CallContext& context, const SystemLogEntry& entry) {
    context.try_step("GuardarConsumo: BitacoraSistema row", [&] { insert_system_log(context, entry); });
}

// The transaction of a sale. Alone, it begins where the recording says: GuardarConsumo's before
// its key draws, so that a sale that fails gives its keys back on SQLite (on PostgreSQL the key
// generator draws apart from the transaction and holds no counter row), the others' after their
// draws and reads. Inside a caller's transaction it is a savepoint begun before the reads, so that
// a failed read leaves the caller's transaction usable too (on PostgreSQL a failed statement
// spoils the whole transaction).
class SaleTransaction {
public:
    explicit SaleTransaction(CallContext& context) : context_(context) {
        if (context.connection().in_transaction()) transaction_.emplace(context);
    }
    // Begins the transaction alone; inside a caller's it is open already.
    void begin() {
        if (!transaction_) transaction_.emplace(context_);
    }
    void commit() { transaction_->commit(); }

private:
    CallContext& context_;
    std::optional<runtime::Transaction> transaction_;
};

runtime::TMailInfoThread mail_request(CallContext& context, std::int32_t Tipo, std::int32_t ClienteID,
                                      std::int32_t VehiculoID, std::int32_t ID) {
    auto correo = context.dataset(datasets::BuscaCorreoConsumoCliente);
    correo.param("ClienteID", ClienteID).open();
    return {.Tipo = Tipo, .ClienteID = ClienteID, .VehiculoID = VehiculoID, .ID = ID,
            .CorreoConsumo = correo.as_text("CorreoConsumo")};
}

// Starts the e-mail once nothing can undo the consumption it tells of.
void start_mail_after_commit(CallContext& context, runtime::TMailInfoThread request) {
    context.after_commit([pool = context.environment().mail, request = std::move(request)] {
        if (pool) pool->start(request);
    });
}


// One run of record_sale.
std::optional<std::int32_t> record_sale_once(CallContext& context, TConsumo& Consumo, runtime::KeyAhead* key,
                                             std::span<const std::int32_t> later_customers) {
    const CivilTime start = context.now();
    const runtime::TServerDataModule& settings = context.settings();
    const bool debito_empresa = settings.DebitoEmpresa == "S";
    bool recorded = false;
    std::int32_t ConsumoID = 0;
    bool auditado = false;
    std::optional<SystemLogEntry> system_log;
    std::optional<runtime::TMailInfoThread> mail;
    const char* failure_pattern = kErrorGuardarConsumo;
    try {
        check_consumo(Consumo).raise_if_refused();
        SaleTransaction transaction(context);
        ConsumoRow row = ConsumoRow::from_record(Consumo);
        row.Rendimiento = Consumo.VehiculoID < 1 ? 0 : rendimiento(context, Consumo);
        row.Tarjeta = cut_card_text(Consumo.Tarjeta);
        row.GasolineroID = settings.GasolineroID;
        if (Consumo.ClienteID == 0) row.ClienteID = BuscaClienteXVehiculo(context, Consumo.VehiculoID);
        else if (Consumo.ClienteID == -1) row.ClienteID = settings.ClienteBancaria;

        transaction.begin();
        if (Consumo.SecuenciaVenta == -1)
            row.SecuenciaVenta = runtime::Folio(context.connection(), "FolioOtrosID", "");
        row.FechaServidor = to_ole_date(context.now());
        row.ConsumoID = key ? key->get() : runtime::Folio(context.connection(), "ConsumoID", "");

        std::optional<ConsumoRow> debit;
        if (debito_empresa) {
            failure_pattern = kErrorGuardarConsumoDebito;
            auditado = audited_card(context, Consumo.Tarjeta);
            if (auditado) debit = debit_row(context, row);
        }
        system_log = system_log_entry(context, Consumo);
        if (Consumo.Serie == "CT" && settings.EnviaMailConsumo) {
            context.try_step("GuardarConsumo: customer e-mail look-up", [&] {
                mail = mail_request(context, 2, Consumo.ClienteID, Consumo.VehiculoID, row.ConsumoID);
            });
        }

        insert_sale_rows(context, row, debit, later_customers, [&](bool for_debit) {
            failure_pattern = for_debit ? kErrorGuardarConsumoDebito : kErrorGuardarConsumo;
        });
        if (system_log) write_system_log(context, *system_log);
        transaction.commit();
        recorded = true;
        ConsumoID = row.ConsumoID;
    } catch (const std::exception& e) {
        log_error(context, failure_pattern, Consumo, e.what());
    }
    // Inside a caller's transaction the line is made after that transaction, not while it holds
    // the database.
    context.write_log_made(kTimingLog, [start, end = context.now(), EstacionID = Consumo.EstacionID,
                                        SecuenciaVenta = Consumo.SecuenciaVenta] {
        return runtime::format_text(kTiempoGuardarConsumo, runtime::log_time_stamp(end), EstacionID, SecuenciaVenta,
                                    seconds_between(start, end));
    });
    if (!recorded) return std::nullopt;
    if (debito_empresa) Consumo.Auditado = auditado ? 1 : 0;
    if (mail) start_mail_after_commit(context, std::move(*mail));
    return ConsumoID;
}

}  // namespace

std::optional<std::int32_t> record_sale(CallContext& context, TConsumo& Consumo, runtime::KeyAhead* ConsumoID,
                                        std::span<const std::int32_t> later_customers) {
    // A sale whose transaction was lost with another call's runs again.
    return context.retrying([&] { return record_sale_once(context, Consumo, ConsumoID, later_customers); });
}

void log_lost_sale(CallContext& context, const TConsumo& Consumo, std::string_view cause) {
    log_error(context, kErrorGuardarConsumo, Consumo, cause);
}

bool GuardarConsumo(CallContext& context, TConsumo& Consumo, std::span<const std::int32_t> later_customers) {
    return record_sale(context, Consumo, nullptr, later_customers).has_value();
}

bool GuardarConsumo(CallContext& context, const TConsumo& Consumo) {
    TConsumo record = Consumo;
    return GuardarConsumo(context, record);
}

namespace {

LibraryZelvantas::Z_TGuardaConsumo guardar_consumo2(CallContext& context, const TConsumo& Consumo,
                                                    std::optional<std::int32_t> ConsumoID,
                                                    std::span<const std::int32_t> later_customers) {
    LibraryZelvantas::Z_TGuardaConsumo result;
    result.Auth->Accepted = false;
    result.Auth->Codigo = 0;
    const char* failure_pattern = kErrorGuardarConsumo2;
    std::int32_t failure_code = 1;
    try {
        check_consumo(Consumo).raise_if_refused();
        SaleTransaction transaction(context);
        ConsumoRow row = ConsumoRow::from_record(Consumo);
        row.Rendimiento = rendimiento(context, Consumo);
        row.Tarjeta = cut_card_text(Consumo.Tarjeta);
        row.AuthCode = 0;
        if (Consumo.FacturaID > 0) {
            // Callers pass the load's authorisation code in FacturaID.
            row.FacturaID = 0;
            row.AuthCode = Consumo.FacturaID;
        }
        row.FechaServidor = to_ole_date(context.now());
        row.ConsumoID = ConsumoID ? *ConsumoID : runtime::Folio(context.connection(), "ConsumoID", "");

        std::optional<ConsumoRow> debit;
        if (context.settings().DebitoEmpresa == "S" && (Consumo.Referencia == "DEBITO" || Consumo.Auditado == 1)) {
            failure_pattern = kErrorGuardarConsumo2Debito;
            failure_code = 2;
            debit = debit_row(context, row);
        }

        transaction.begin();
        insert_sale_rows(context, row, debit, later_customers, [&](bool for_debit) {
            failure_pattern = for_debit ? kErrorGuardarConsumo2Debito : kErrorGuardarConsumo2;
            failure_code = for_debit ? 2 : 1;
        });
        transaction.commit();

        result.Auth->Accepted = true;
        result.ConsumoID = row.ConsumoID;
        result.ClienteID = row.ClienteID;
        result.VehiculoID = row.VehiculoID;
        result.Rendimiento = row.Rendimiento;
        result.Referencia = Consumo.Tarjeta;
    } catch (const std::exception& e) {
        result.Auth->Codigo = failure_code;
        result.Auth->Mensaje = e.what();
        log_error(context, failure_pattern, Consumo, e.what());
    }
    return result;
}

}  // namespace

LibraryZelvantas::Z_TGuardaConsumo GuardarConsumo2(CallContext& context, const TConsumo& Consumo,
                                                   std::span<const std::int32_t> later_customers) {
    return guardar_consumo2(context, Consumo, std::nullopt, later_customers);
}

LibraryZelvantas::Z_TGuardaConsumo GuardarConsumo2(CallContext& context, const TConsumo& Consumo,
                                                   std::int32_t ConsumoID) {
    return guardar_consumo2(context, Consumo, ConsumoID, {});
}

bool GuardarConsumoBancaria(CallContext& context, const TConsumo& Consumo) {
    try {
        SaleTransaction transaction(context);
        const CivilTime carga = from_ole_date(Consumo.FechaCarga);
        ConsumoRow row;
        row.ClienteID = Consumo.ClienteID;
        row.VehiculoID = Consumo.VehiculoID;
        row.Serie = Consumo.Serie;
        row.SecuenciaVenta = Consumo.SecuenciaVenta;
        row.EstacionID = Consumo.EstacionID;
        row.FechaCarga = Consumo.FechaCarga;
        row.FechaMovimiento = to_ole_date({carga.year, carga.month, carga.day, 0, 0, 0, 0});
        row.Ejercicio = carga.year;
        row.Periodo = carga.month;
        row.Dia = carga.day;
        row.Turno = Consumo.Turno;
        row.Tarjeta = stored_bank_card(Consumo.Tarjeta);
        row.PosicionCarga = Consumo.PosicionCarga;
        row.Cantidad = runtime::Redondea(3, Consumo.Cantidad);
        row.Precio = runtime::Redondea(2, Consumo.Precio);
        row.Importe = runtime::Redondea(2, Consumo.Importe);
        row.ImpuestoImporte = runtime::Redondea(2, Consumo.Importe - Consumo.Importe / 1.16);
        row.ImpuestoPorcentaje = 16;
        row.ManualAutomatico = "A";
        row.ProductoID = Consumo.ProductoID;
        row.IEPS = Consumo.IEPS;
        row.GasolineroID = context.settings().GasolineroID;
        row.FechaServidor = to_ole_date(context.now());
        row.ConsumoID = runtime::Folio(context.connection(), "ConsumoID", "");
        transaction.begin();
        insert_consumo(context, row);
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        log_error(context, kErrorBancaria, Consumo, e.what());
        return false;
    }
}

LibraryZelvantas::TDatosVerifica DatosVerifica(CallContext& context, std::int32_t VehiculoID) {
    auto datos = context.dataset(datasets::spDatosVerifica);
    datos.param("VehiculoID", VehiculoID).open();
    LibraryZelvantas::TDatosVerifica verifica;
    verifica.AfectarHistorico = datos.as_integer("AfectarHistorico") != 0;
    verifica.KMS = datos.as_integer("KMS");
    return verifica;
}

LibraryZelvantas::TDatosVerifica DatosVerificaReferencia(CallContext& context, const std::string& Referencia) {
    auto datos = context.dataset(datasets::spDatosVerificaReferencia);
    datos.param("Referencia", Referencia).open();
    LibraryZelvantas::TDatosVerifica verifica;
    verifica.AfectarHistorico = datos.as_integer("AfectarHistorico") != 0;
    verifica.KMS = datos.as_integer("KMS");
    return verifica;
}

LibraryZelvantas::TDatosVerifica DatosVerifica1(CallContext& context, std::int32_t VehiculoID) {
    auto datos = context.dataset(datasets::spDatosVerifica1);
    datos.param("VehiculoID", VehiculoID).open();
    LibraryZelvantas::TDatosVerifica verifica;
    verifica.KMS = datos.as_integer("Kilometraje");
    return verifica;
}

std::int32_t BuscaClienteXVehiculo(CallContext& context, std::int32_t VehiculoID) {
    std::int32_t ClienteID = 0;
    context.try_step("BuscaClienteXVehiculo", [&] {
        auto cliente = context.dataset(datasets::BuscaClienteXVehiculo);
        cliente.param("VehiculoID", VehiculoID).open();
        ClienteID = cliente.as_integer("ClienteID");
    });
    return ClienteID;
}

void RegistraBitacora(CallContext& context, std::int32_t Sistema, std::int32_t EstacionID, std::int32_t TurnoID,
                      std::int32_t ClienteID, std::int32_t OpcionID, const std::string& Mensaje) {
    context.try_step("RegistraBitacora", [&] {
        SaleTransaction transaction(context);
        const SystemLogEntry entry{.BitacoraSistemaID = runtime::Folio(context.connection(), "BitacoraSistemaID", ""),
                                   .Sistema = Sistema, .EstacionID = EstacionID, .TurnoID = TurnoID,
                                   .ClienteID = ClienteID, .OpcionID = OpcionID, .Mensaje = Mensaje};
        transaction.begin();
        insert_system_log(context, entry);
        transaction.commit();
    });
}

void EnvCorreoConsumo(CallContext& context, std::int32_t Tipo, std::int32_t ClienteID, std::int32_t VehiculoID,
                      std::int32_t ID) {
    start_mail_after_commit(context, mail_request(context, Tipo, ClienteID, VehiculoID, ID));
}

}  // namespace zelvantas::operations::consumption
