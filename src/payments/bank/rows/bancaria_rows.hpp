#pragma once
// The table Bancaria as the bank card operations use it: the transaction's row, the lookup of a
// referenced transaction by its control number and the storing of the bank's answer
// (spUpdateRespuestaBancaria: two chains of conditions, the first branch that holds in each runs).
#include <cstdint>
#include <optional>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "payments/card_text.hpp"
#include "payments/unknown_outcome.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

struct BancariaRow {
    std::int32_t BancariaID = 0;
    double Fecha = 0;
    std::int32_t EstacionID = 0;
    std::int32_t TramaID = 0;
    std::string NoControl;
    std::int32_t BombaID = 0;
    double ImporteOriginal = 0;
    double Importe = 0;
    std::string PostEntryMode;
    std::string TipoTransaccion;
    bool Cancelada = false;
    bool Cerrada = false;
    std::string Despachador;
    std::int32_t DespachadorID = 0;
    std::int32_t TurnoID = 0;
    std::string Tarjeta;  // stored truncated
    std::string TerminalID;
    std::int32_t TipoVenta = 0;
    // Read back by the lookup only.
    std::string Referencia;
    std::string AuthCode;
    std::string RefNoControl;
};

// The row of request `P` (any of the operations' parameter records) under key `BancariaID`, as
// written before the request is sent; the caller adds what its operation stores beyond it.
template <class Params>
BancariaRow request_row(std::int32_t BancariaID, const Params& P) {
    BancariaRow row;
    row.BancariaID = BancariaID;
    row.Fecha = P.Fecha;
    row.EstacionID = P.EstacionID;
    row.TramaID = P.TramaID;
    row.NoControl = P.NoControl;
    row.BombaID = P.BombaID;
    row.ImporteOriginal = P.Total;
    row.Importe = P.Total;
    row.PostEntryMode = P.PosEntryMode;
    row.TipoTransaccion = P.TipoTransaccion;
    row.Despachador = P.Despachador;
    row.DespachadorID = P.DespachadorID;
    row.TurnoID = P.TurnoID;
    row.Tarjeta = truncate_card(P.Tarjeta);
    return row;
}

// Inserts the row (Insert_dbo.Bancaria); it commits on its own.
void insert_bancaria(runtime::CallContext& context, const BancariaRow& row);

// The first transaction of the station with that control number (Bancaria_CierreTransaccion).
std::optional<BancariaRow> find_bancaria(runtime::CallContext& context, std::int32_t EstacionID,
                                         const std::string& NoControl);

struct BankAnswerUpdate {
    std::string PaywResult;
    std::string TipoTransaccion;
    std::string AuthCode;
    std::string Referencia;
    std::string BancoEmisor;
    std::string MarcaTarjeta;
    std::string TipoTarjeta;
    std::string PaywCode;
    std::string TextResult;
    bool Cerrada = false;
    std::int32_t BancariaID = 0;
    std::string RefNoControl;
    std::string Tarjeta;
    std::int32_t RefBancariaID = 0;
    double ImporteOriginal = 0;
    double Importe = 0;
    std::int32_t RefActBancariaID = 0;
    std::int32_t TramaID = 0;
};

// The update of row `BancariaID` with what the bank answered; the caller adds what the request
// and its referenced transaction say.
BankAnswerUpdate answer_update_of(const LibraryZelvantas::Z_Bank_TBancariaRespuesta& answer,
                                  std::int32_t BancariaID);

// The answer of a sent transaction on the row `IntentoID` that mark_sent (sent_requests.hpp)
// marked, in place of the mark: its result letter ("E" when the answer has none, as after a
// failure that sent nothing) and its answer columns, which a repeat of the request is answered
// from.
void settle_sent(runtime::CallContext& context, std::int32_t IntentoID, const BankAnswerUpdate& update);

// What storing the answer changed beyond the own row.
struct AnswerEffects {
    bool cancelled = false;  // an approved cancellation marked the referenced transaction
    bool reduced = false;    // an approved refund reduced it
};

// spUpdateRespuestaBancaria. A cancellation marks its transaction only while it is not yet
// cancelled, a refund reduces it only while it holds the refund; a post-authorisation's own
// cancellation is marked on approval only.
AnswerEffects spUpdateRespuestaBancaria(runtime::CallContext& context, const BankAnswerUpdate& update);

// A cancelled sale's stored consumption (a row of Bancaria_ConsultaConsumo or
// Bancaria_ConsultaConsumo2) into `consumo` as its reversal: amount and quantity negated, the
// station, pump, shift, ticket, card, product, price and IEPS as stored.
void set_reversal_of(const data::Dataset& sale, LibraryZelvantas::TConsumo& consumo);

}  // namespace zelvantas::payments::bank
