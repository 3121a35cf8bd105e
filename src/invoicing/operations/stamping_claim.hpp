#pragma once
// The claim, in the database, of one caller's stamp request for an invoice (Factura.TimbrandoDesde):
// taken before a document is built or sent, so that no two callers, on one server or on several
// sharing the database, have one invoice stamped at once. Only a live invoice without a stamp can
// be claimed. The claim's age is read from the database's clock, so servers whose clocks differ
// agree on it; one older than ten minutes was left by a server that stopped half-way and is taken
// over. Recording the stamp's outcome ends it (ended()); otherwise leaving the scope releases it.
#include <cstdint>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing {

class StampingClaim {
public:
    StampingClaim(runtime::CallContext& context, std::int32_t FacturaID);
    ~StampingClaim();
    StampingClaim(const StampingClaim&) = delete;
    StampingClaim& operator=(const StampingClaim&) = delete;

    bool held() const { return held_; }
    // A statement that recorded the outcome ended the claim.
    void ended() { held_ = false; }

private:
    runtime::CallContext& context_;
    const std::int32_t FacturaID_;
    bool held_ = false;
};

// The answer to a caller that could not claim the invoice: Codigo 2 with "ERROR: La factura ya se
// encuentra timbrada." when it has a stamp by now, else "ERROR: La factura se encuentra en proceso
// de timbrado" (another caller's request is out).
LibraryZelvantas::Z_TRespuestaMensaje not_claimed(runtime::CallContext& context, std::int32_t FacturaID);

}  // namespace zelvantas::invoicing
