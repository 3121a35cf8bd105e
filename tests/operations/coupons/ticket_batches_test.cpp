// Ticket batches over HTTP, on both databases: card and coupon tickets recorded in order, a
// refused ticket not stopping the batch, the same batch resent recording nothing new, and a ticket
// that could not be recorded failing the batch.
#include "operations/coupons/ticket_batches.hpp"

#include <gtest/gtest.h>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/coupons/coupon_tests.hpp"
#include "platform/system/text_file.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::count_of;

class TicketBatches : public testing::OperationTest {
protected:
    static LibraryZelvantas::TConsumo ticket(int secuencia, const std::string& tarjeta, const char* serie) {
        LibraryZelvantas::TConsumo consumo = testing::fuel_load(secuencia, serie, 4, tarjeta);
        consumo.Turno = 1;
        consumo.ImpuestoPorcentaje = 16;
        consumo.Referencia = tarjeta;
        consumo.ManualAutomatico = "A";
        return consumo;
    }
    int count(const std::string& sql) {
        auto context = this->context();
        return count_of(context, sql);
    }
};

TEST_P(TicketBatches, RecordedOnceWhateverTheResends) {
    EXPECT_TRUE(proxy().AgregaSecuencias(LibraryZelvantas::aConsumo{}));

    LibraryZelvantas::aConsumo batch;
    batch.push_back(ticket(601, fixture::kReferenciaActiva, "C1"));
    // Coupon 12, reserved in group 57 at station 1, pump 4: the barcode stands for its group.
    batch.push_back(ticket(602, fixture::barras_de(fixture::kCuponReservado), "CV"));
    // Coupon 10 is reserved by no load: refused, the batch goes on.
    batch.push_back(ticket(603, fixture::barras_de(fixture::kCuponActivo), "CV"));
    batch.push_back(ticket(-1, fixture::kReferenciaActiva, "C1"));
    batch.push_back(ticket(604, fixture::kReferenciaActiva, "C1"));

    EXPECT_TRUE(proxy().AgregaSecuencias(batch));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta IN (601, 604) AND Serie = 'C1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = 602 AND Serie = 'CV'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = 603"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE CuponID = 12 AND Status = 'C' AND ConsumoSecuencia = 602"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE CuponID = 10 AND Status = 'A'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 2 AND ClienteID = 57"), 0);
    const int recorded = count("SELECT COUNT(*) FROM Consumo");

    // The resend: only the ticket the server numbers is recorded again.
    EXPECT_TRUE(proxy().AgregaSecuencias(batch));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo"), recorded + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta IN (601, 604) AND Serie = 'C1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = 602 AND Serie = 'CV'"), 1);
}

// A coupon ticket whose burn fails is never answered as stored: the batch fails, the coupon stays
// reserved for its load, and the ticket has the line of a refused load.
TEST_P(TicketBatches, ATicketThatCannotBeRecordedFailsTheBatch) {
    {
        auto context = this->context();
        testing::inject_failure(context, "UPDATE", "Cupon");
    }
    LibraryZelvantas::aConsumo batch;
    batch.push_back(ticket(602, fixture::barras_de(fixture::kCuponReservado), "CV"));
    EXPECT_ANY_THROW(proxy().AgregaSecuencias(batch));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = 602 AND Serie = 'CV'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 2 AND ClienteID = 57"), 1);
    const std::string errors = text_file::read_all(server().home().file(operations::consumption::kErrorLog));
    EXPECT_NE(errors.find(" -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 602 | Referencia: "
                          "000590******0012 ( injected failure ) \r\n"),
              std::string::npos)
        << errors;
}

INSTANTIATE_TEST_SUITE_P(Drivers, TicketBatches, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
