#pragma once
// TMailInfoThread: asks the sibling invoicing service, through the e-mail connector
// of its server, to e-mail a recorded consumption to its customer. That
// request takes up to about 30 seconds, so it runs on a thread of its own and the call that
// recorded the consumption does not wait for it; its outcome shows only in the mail log.
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/consumption_mailer.hpp"

namespace zelvantas::runtime {

struct TMailInfoThread {
    std::int32_t Tipo = 0;  // the notice type; carried, not used: every request is of type 1
    std::int32_t ClienteID = 0;
    std::int32_t VehiculoID = 0;
    std::int32_t ID = 0;        // the consumption (ConsumoID)
    std::string CorreoConsumo;  // the customer's address for consumption e-mails
    std::shared_ptr<ConsumptionMailer> mailer;  // the server's e-mail connector

    // Sends the request and returns when the connector has logged its outcome. Without a connector
    // (consumption e-mails were off at start) it does nothing. No failure leaves it: a thread that
    // raised would end the process.
    void Execute() const noexcept;
};

// Runs `thread.Execute()` on a thread of its own and returns at once.
void start_mail_info_thread(TMailInfoThread thread);

// Waits until every mail thread started so far has ended; the server's stop calls it once no call
// can start another, so that the process never ends under a running thread.
void wait_for_mail_info_threads();

}  // namespace zelvantas::runtime
