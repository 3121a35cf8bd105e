#pragma once
// TBanorte: one bank card transaction through the secure library. It turns the transaction's
// parameters into the request pairs, sends them, reads the answer into a result record, splits a
// chip card's EMV data into its tags, writes the transaction's log file
// (Bitacoras/ddmmyyyy/Bancaria/NoControl-<NoControl>_<BancariaID>.txt, secrets masked) and builds
// the voucher lines.
#include <cstdint>
#include <string>
#include <vector>

#include "LibraryZelvantas_types.hpp"
#include "payments/bank/protocol/bank_library.hpp"
#include "payments/bank/protocol/name_value_list.hpp"
#include "payments/bank/voucher/emv_tags.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::payments::bank {

class TBanorte {
public:
    // Selects the language "EN" on `library` (EBanorte when that fails) and starts the request
    // with BANORTE_URL (`gateway_url`), RESPONSE_LANGUAGE and CUSTOMER_REF5. The log file goes
    // under `working_folder`, dated by `clock`.
    TBanorte(BankLibrary& library, std::string gateway_url, std::string working_folder, const Clock& clock);

    // Copies the fields the transaction reads from the operation's parameters.
    void AsignaParametros(const LibraryZelvantas::Z_Gas_TParametrosBancaria& parametros);
    // Builds the request, sends it (unless declined offline), reads the answer and the chip's
    // tags and writes the log file. A failure of the library becomes PaywResult "E" with its
    // message, or kResultadoDesconocido when the bank may have received the transaction all the
    // same. A log file that cannot be written changes nothing of the answer: why it failed is
    // left in log_failure for the caller's recovery log.
    LibraryZelvantas::Z_Bank_TBancariaRespuesta EjecutaTransaccion();
    // The voucher lines.
    std::vector<std::string> GeneraVoucher() const;

    // The CMD_TRANS value of a transaction type; empty for an unknown one.
    static std::string ComandoTransaccion(const std::string& TipoTransaccion);

    std::vector<std::string> Encabezado;
    std::string MerchantID;
    std::string TerminalID;
    std::string Usuario;
    std::string Password;
    std::string Modo;
    std::int32_t BancariaID = 0;
    bool Bitacora = false;
    LibraryZelvantas::Z_Bank_TBancariaParametros Parametros;
    NameValueList Peticion;
    NameValueList Respuesta;
    EmvTags Tags{EmvTags::Table::secure};
    std::string log_failure;  // empty when the log file was written (or none was asked for)

private:
    void ArmaPeticion();
    void GuardaBitacora() const;

    BankLibrary& library_;
    std::string working_folder_;
    const Clock& clock_;
};

}  // namespace zelvantas::payments::bank
