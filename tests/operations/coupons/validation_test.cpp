// Coupon validation over HTTP through the generated proxy, on both databases: one table of cases
// per validating operation, each case stating the answer and the authorisation written or not.
#include "operations/coupons/validation.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "operations/coupons/coupon_tests.hpp"
#include "runtime/coupon_code.hpp"
#include "support/fixed_clock.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::authorizations_from;
using testing::count_of;
using testing::run_sql;

// The cases compare these texts exactly, so a changed character, a caret or a space included,
// fails them. A consumed coupon and one cancelled with status X share kConsumido; kCancelado is
// expected only for status I.
constexpr const char* kNoExiste = "CODIGO DE CUPON NO EXISTE";
constexpr const char* kSoloCaja = "ESTE CUPON NO PUEDE SER CONSUMIDO EN PISO";
constexpr const char* kConsumido = "ESTE CUPON YA FUE CONSUMIDO";
constexpr const char* kCancelado = "ESTE CUPON FUE CANCELADO";
constexpr const char* kOtroCliente = "EL CUPON NO ES^DEL MISMO CLIENTE";
constexpr const char* kEnCarga = "CUPON EN PROCESO DE CARGA";
// ObtenCuponValido is expected to answer an expired batch with this form, carets included;
// CuponManual answers the same condition with kCaducadoCaja, which has plain spaces instead.
// VerificaCuponAdmon has no case that expects either.
constexpr const char* kCaducado = "EL CUPON HA CADUCADO^ ^VERIFIQUE FECHA^DE VENCIMIENTO";
constexpr const char* kCaducadoCaja = "EL CUPON HA CADUCADO VERIFIQUE FECHA DE VENCIMIENTO";

// The owner in the configuration, other than the fixture's customers' owner (9000), so that the
// stored GasolineroID shows where it comes from.
constexpr int kOwner = 9100;
// Negative, so that it cannot be mistaken for a group a case expects literally, such as 0, 57 or
// 77.
constexpr int kNuevoGrupo = -1;  // the case expects the next number of the counter "Grupo"
// Expected rows are compared as text down to the millisecond, and several calls of one test expect
// this same stamp, which works only while the server's clock stands still at that moment.
constexpr const char* kFecha = "2026-06-15 10:30:00.000";

// Shared by the validating operations and the two coupon lookups. Calls go through proxy(), while
// the database is read directly through context() to see what a call wrote. GoogleTest builds a
// new object for each test, so the position kept for reading authorisations starts again each
// time, whereas the cases inside one test share the server's data and depend on their order.
class CouponValidation : public testing::OperationTest {
protected:
    // Starts from the base class's options and replaces only the configure step, so the other
    // settings stay as OperationTest gives them.
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.GasolineroID = kOwner; };
        return options;
    }

    // Encodes with the character set of the running server instead of a literal text, so the code
    // stays decodable there if that set changes. It needs the server to be up.
    std::string short_code(int CuponID) const {
        return runtime::CodificaCupon(server().environment().module.CaracteresCupon, CuponID);
    }

    // The authorisations stored since the last look.
    std::vector<std::string> new_authorizations() {
        auto context = this->context();
        auto rows = authorizations_from(context, next_authorization_);
        // Moves past what was just read, which relies on authorisation numbers having no gaps:
        // starting at 1000, one row read makes the next look start at 1001. A look after a refused
        // call finds nothing and leaves the number where it was.
        next_authorization_ += static_cast<int>(rows.size());
        return rows;
    }

    // The pump (6) and the odometer (777) are distinctive on purpose: they show whether an
    // operation stores the request's value or one of its own. ObtenCuponValido's rows hold 6 and
    // end in 0, while those of VerificaCuponAdmon hold 1 and end in 777.
    static LibraryZelvantas::TAutoriza request(const std::string& referencia, int cliente = 0) {
        LibraryZelvantas::TAutoriza autoriza;
        autoriza.EstacionID = 2;
        autoriza.PosicionCarga = 6;
        autoriza.Referencia = referencia;
        autoriza.ClienteID = cliente;
        autoriza.Odometro = 777;
        return autoriza;
    }

private:
    // Number of the first authorisation not yet returned by new_authorizations(); it advances only
    // there.
    int next_authorization_ = fixture::kPrimerFolio;
};

// The cases run in order against one database. The active coupon is reserved by its own case, and
// the last case sends it again to find it in process of loading, so moving or removing a case
// changes the answers and the counter numbers of those after it.
TEST_P(CouponValidation, ObtenCuponValido) {
    // One call with its full expected outcome: the answer's fields, the group number it carries,
    // and the authorisation row it leaves.
    struct Case {
        const char* what;
        std::string barras;
        int grupo;
        const char* referencia;  // "CAJA" or a pump island's card text
        int cliente;             // the customer of the load, 0 for any
        const char* error;
        bool valido;
        int grupo_respuesta;     // kNuevoGrupo: a new one
        std::string cuenta;      // the answer's CuentaContable (the coupon classification)
        std::string autorizacion;  // the row stored, without its number; empty: none
    };
    const Case cases[] = {
        {"unknown barcode", "0005900000009999", 0, "ISLA", 0, kNoExiste, false, 0, "", ""},
        {"short code outside the character set", "ZZ", 0, "ISLA", 0, kNoExiste, false, 0, "", ""},
        {"consumed", fixture::barras_de(fixture::kCuponConsumido), 0, "ISLA", 0, kConsumido, false, kNuevoGrupo, "1.5", ""},
        {"cancelled (X)", fixture::barras_de(fixture::kCuponCancelado), 0, "ISLA", 0, kConsumido, false, kNuevoGrupo, "1.5", ""},
        {"cancelled with its batch (I)", fixture::barras_de(fixture::kCuponLoteCancelado), 0, "ISLA", 0, kCancelado, false,
         kNuevoGrupo, "1.5", ""},
        {"I in an expired batch: the last failing check", fixture::barras_de(fixture::kCuponLoteVencidoAnulado), 0, "ISLA",
         0, kCaducado, false, kNuevoGrupo, "2", ""},
        {"other customer", fixture::barras_de(fixture::kCuponActivo), 0, "ISLA", fixture::kClienteCreditoBajo, kOtroCliente,
         false, kNuevoGrupo, "1.5", ""},
        {"reserved", fixture::barras_de(fixture::kCuponReservado), 0, "ISLA", 0, kEnCarga, false, kNuevoGrupo, "1.5", ""},
        {"batch expired", fixture::barras_de(fixture::kCuponCaducado), 0, "ISLA", 0, kCaducado, false, kNuevoGrupo, "1.5", ""},
        {"batch expired yesterday, the coupon's own date ahead", fixture::barras_de(fixture::kCuponLoteVencido), 0, "ISLA",
         0, kCaducado, false, kNuevoGrupo, "2", ""},
        {"cash-desk coupon at the island", fixture::barras_de(fixture::kCuponSoloCaja), 0, "ISLA", 0, kSoloCaja, false, 0,
         "", ""},
        {"cash-desk coupon at the island by short code", short_code(fixture::kCuponSoloCaja), 0, "ISLA", 0, kSoloCaja,
         false, 0, "", ""},
        {"cash-desk coupon at CAJA, group given", fixture::barras_de(fixture::kCuponSoloCaja), 57, "CAJA", 0, "", true, 57,
         "1.5", fmt::format("{}|200|0|I|6|{}|2|14|57|{}|2|0", kFecha, fixture::barras_de(14), kOwner)},
        {"active, the load's customer", fixture::barras_de(fixture::kCuponActivo), 0, "ISLA", fixture::kClienteActivo, "",
         true, kNuevoGrupo, "1.5", fmt::format("{}|100|0|I|6|{}|2|10|{{grupo}}|{}|2|0", kFecha, fixture::barras_de(10), kOwner)},
        {"valid all day on its batch's date, by short code", short_code(fixture::kCuponVenceHoy), 0, "ISLA", 0, "", true,
         kNuevoGrupo, "2", fmt::format("{}|100|0|I|6|{}|2|50|{{grupo}}|{}|2|0", kFecha, fixture::barras_de(50), kOwner)},
        {"the same coupon again", fixture::barras_de(fixture::kCuponActivo), 77, "ISLA", 0, kEnCarga, false, 77, "1.5", ""},
    };
    int grupo = fixture::kPrimerFolio;  // the counter's next number
    // Counts apart from the groups, because only an accepted coupon takes an authorisation number.
    // The three accepted cases get 1000, 1001 and 1002, whatever number their groups have reached.
    int autorizacion = fixture::kPrimerFolio;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = proxy().ObtenCuponValido(c.barras, c.grupo, request(c.referencia, c.cliente));
        // Only a case that expects a new group moves the counter. A refused coupon can use up a
        // number too: the consumed one gets 1000 and the next case 1001, so the active coupon is
        // reserved under 1008. An unknown code, a cash-desk coupon refused at the island and a
        // group given by the caller leave the counter alone.
        const int expected_group = c.grupo_respuesta == kNuevoGrupo ? grupo++ : c.grupo_respuesta;
        EXPECT_EQ(answer->MsnError, c.error);
        EXPECT_EQ(answer->Valido, c.valido);
        EXPECT_EQ(answer->Grupo, expected_group);
        EXPECT_EQ(answer->CuentaContable, c.cuenta);
        std::vector<std::string> expected;
        // An empty text means that the call must store nothing, and the expected list then stays
        // empty.
        if (!c.autorizacion.empty()) {
            std::string row = c.autorizacion;
            // The group is known only while the cases run, so the table holds the marker {grupo},
            // written with doubled braces to survive fmt::format. The 7 is the length of that
            // marker. A row with a literal group, such as 57, has no marker and passes unchanged.
            if (auto at = row.find("{grupo}"); at != std::string::npos)
                row.replace(at, 7, std::to_string(expected_group));
            expected.push_back(std::to_string(autorizacion++) + "|" + row);
        }
        // Looked at after each case, refused ones included, so a row written by mistake is
        // reported under the case that wrote it.
        EXPECT_EQ(new_authorizations(), expected);
    }
}

// The request names no customer, so the name, tax data, card and customer in the answer must be
// found from the coupon. The owner in the answer is the customer's, whereas the stored
// authorisation carries kOwner from the configuration.
TEST_P(CouponValidation, ObtenCuponValidoAnswersTheCouponAndItsCustomer) {
    const auto answer = proxy().ObtenCuponValido(fixture::barras_de(fixture::kCuponVenceHoy), 0, request("ISLA"));
    EXPECT_EQ(answer->CuponID, fixture::kCuponVenceHoy);
    EXPECT_EQ(answer->Importe, 100);
    EXPECT_EQ(answer->Status, "A");
    EXPECT_EQ(answer->Referencia, fixture::barras_de(fixture::kCuponVenceHoy));
    EXPECT_EQ(answer->Nombre, "CLIENTE CUPONES");
    EXPECT_EQ(answer->RazonSocial, "CLIENTE CUPONES SA");
    EXPECT_EQ(answer->Domicilio, "CALLE 10");
    EXPECT_EQ(answer->RFC, "CCU010101AA1");
    EXPECT_EQ(answer->TarjetaID, 3);
    EXPECT_EQ(answer->ClienteID, fixture::kClienteCupones);
    EXPECT_EQ(answer->GasolineroID, fixture::kGasolineroID);  // the customer's owner
    EXPECT_EQ(answer->VehiculoID, 0);
}

// The differences from ObtenCuponValido matter here: the first failing check decides the message,
// only a full barcode is accepted, and neither the expiry nor the cash-desk restriction is
// applied. As there, an accepted coupon becomes reserved, which the last case relies on.
TEST_P(CouponValidation, VerificaCuponAdmon) {
    struct Case {
        const char* what;
        std::string referencia;
        const char* error;
        bool valido;
        std::string autorizacion;  // the row stored, without its number; empty: none
    };
    // Compared with ObtenCuponValido's rows, the fifth value is 1 instead of the request's pump 6,
    // the last one is the odometer 777 instead of 0, and the ninth, which is the group there, is
    // 100 or 110 although the answer's Grupo is 0.
    const Case cases[] = {
        {"12 characters are no barcode", "000590000000", kNoExiste, false, ""},
        {"short code", short_code(fixture::kCuponActivo), kNoExiste, false, ""},
        {"unknown barcode", "0005900000009999", kNoExiste, false, ""},
        {"consumed", fixture::barras_de(fixture::kCuponConsumido), kConsumido, false, ""},
        {"cancelled (X)", fixture::barras_de(fixture::kCuponCancelado), kConsumido, false, ""},
        {"cancelled with its batch (I)", fixture::barras_de(fixture::kCuponLoteCancelado), kCancelado, false, ""},
        {"I in an expired batch: the first failing check", fixture::barras_de(fixture::kCuponLoteVencidoAnulado), kCancelado,
         false, ""},
        {"reserved", fixture::barras_de(fixture::kCuponReservado), kEnCarga, false, ""},
        {"expired batch: no expiry check", fixture::barras_de(fixture::kCuponCaducado), "", true,
         fmt::format("{}|100|0|I|1|{}|2|30|100|{}|2|777", kFecha, fixture::barras_de(30), kOwner)},
        {"cash-desk coupon: no cash-desk check", fixture::barras_de(fixture::kCuponSoloCaja), "", true,
         fmt::format("{}|200|0|I|1|{}|2|14|100|{}|2|777", kFecha, fixture::barras_de(14), kOwner)},
        {"active", fixture::barras_de(fixture::kCuponVenceHoy), "", true,
         fmt::format("{}|100|0|I|1|{}|2|50|110|{}|2|777", kFecha, fixture::barras_de(50), kOwner)},
        {"the same coupon again", fixture::barras_de(fixture::kCuponVenceHoy), kEnCarga, false, ""},
    };
    int autorizacion = fixture::kPrimerFolio;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case names kClienteCreditoBajo, the customer for whom ObtenCuponValido refuses the
        // active coupon. No case here expects kOtroCliente, so the customer of the request does
        // not decide the outcome.
        const auto answer = proxy().VerificaCuponAdmon(c.referencia, request("", fixture::kClienteCreditoBajo));
        EXPECT_EQ(answer->MsnError, c.error);
        EXPECT_EQ(answer->Valido, c.valido);
        EXPECT_EQ(answer->Grupo, 0);
        EXPECT_EQ(answer->CuentaContable, "");
        // The echoed barcode is checked for accepted coupons only; what a refusal carries in
        // Referencia is left open.
        if (c.valido) {
            EXPECT_EQ(answer->Referencia, c.referencia);
        }
        std::vector<std::string> expected;
        // A refused case takes no number, so the three accepted coupons are stored as 1000, 1001
        // and 1002 although refusals come before them.
        if (!c.autorizacion.empty()) expected.push_back(std::to_string(autorizacion++) + "|" + c.autorizacion);
        EXPECT_EQ(new_authorizations(), expected);
    }
}

// This operation consumes the coupon at once instead of reserving it, so a second use is answered
// as consumed and not as being loaded. Short codes are accepted, and the last failing check gives
// the message, as in ObtenCuponValido.
TEST_P(CouponValidation, CuponManual) {
    struct Case {
        const char* what;
        std::string barras;
        const char* error;
        bool valido;
    };
    const Case cases[] = {
        {"unknown", "0005900000009999", kNoExiste, false},
        {"consumed", fixture::barras_de(fixture::kCuponConsumido), kConsumido, false},
        {"cancelled (X)", fixture::barras_de(fixture::kCuponCancelado), kConsumido, false},
        {"cancelled with its batch (I)", fixture::barras_de(fixture::kCuponLoteCancelado), kCancelado, false},
        {"I in an expired batch: the last failing check", fixture::barras_de(fixture::kCuponLoteVencidoAnulado),
         kCaducadoCaja, false},
        {"reserved", fixture::barras_de(fixture::kCuponReservado), kEnCarga, false},
        {"batch expired", fixture::barras_de(fixture::kCuponLoteVencido), kCaducadoCaja, false},
        {"active, by short code", short_code(fixture::kCuponActivo), "", true},
        {"burnt a moment ago", fixture::barras_de(fixture::kCuponActivo), kConsumido, false},
        {"cash-desk coupon, valid all day on its batch's date", fixture::barras_de(fixture::kCuponVenceHoy), "", true},
    };
    // Tickets are numbered by accepted calls only: the first accepted coupon becomes ticket 1000,
    // which the queries after the loop look up in series CM.
    int ticket = fixture::kPrimerFolio;
    auto context = this->context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted again before each call, so the check is on the difference: one more consumption
        // for an accepted coupon and none for a refused one, whatever the fixture already holds.
        const int consumos = count_of(context, "SELECT COUNT(*) FROM Consumo");
        // Station 1, turn 3 and pump 4, in that order; the same numbers are found afterwards in
        // the coupon's row and in its consumption.
        const auto answer = proxy().CuponManual(1, 3, 4, c.barras);
        EXPECT_EQ(answer->MsnError, c.error);
        EXPECT_EQ(answer->Valido, c.valido);
        EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Consumo"), consumos + (c.valido ? 1 : 0));
        if (c.valido) {
            EXPECT_EQ(answer->CuponID, ticket++);  // the ticket, not the coupon
            // The text comes back as it was sent, a short code included; it is not turned into the
            // barcode.
            EXPECT_EQ(answer->Referencia, c.barras);
        }
    }
    // No case may leave an authorisation behind, since the coupon goes straight to consumed
    // without a reservation.
    EXPECT_EQ(new_authorizations(), std::vector<std::string>{});

    // The burnt coupon carries its consumption; the consumption the text as received.
    EXPECT_EQ(testing::query_rows(context, "SELECT Status, ConsumoEstacionID, ConsumoSecuencia, ConsumoTurnoID, "
                                           "ConsumoBombaID, ConsumoImporte FROM Cupon WHERE CuponID = 10"),
              std::vector<std::string>{"C|1|1000|3|4|100"});
    // Tarjeta must hold the short code that was sent, not the coupon's barcode, and the owner
    // comes from the configuration. Ejercicio, Periodo and Dia are the year, month and day of the
    // server's date.
    EXPECT_EQ(testing::query_rows(context, "SELECT SecuenciaVenta, Serie, EstacionID, Turno, PosicionCarga, Tarjeta, "
                                           "ProductoID, Importe, Precio, ImpuestoPorcentaje, ClienteID, GasolineroID, "
                                           "ManualAutomatico, Ejercicio, Periodo, Dia "
                                           "FROM Consumo WHERE Serie = 'CM' AND SecuenciaVenta = 1000"),
              std::vector<std::string>{fmt::format("1000|CM|1|3|4|{}|1|100|21.5|16|100|{}|A|2026|6|15",
                                                   short_code(fixture::kCuponActivo), kOwner)});
    auto cantidad = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test", "SELECT Cantidad FROM Consumo WHERE Serie = 'CM' AND SecuenciaVenta = 1000"));
    // Read apart from the text row because it needs a tolerance: 100 / 21.5 is 4.65116..., stored
    // as 4.651. That is about 0.00016 away, within the 0.0005 that rounding to three decimals can
    // cost.
    cantidad.open();
    // The coupon's amount over the price of product 1, as the recording stores litres (3 decimals).
    EXPECT_NEAR(cantidad.as_double("Cantidad"), 100 / fixture::kPrecioMagna, 5e-4);
}

// Burning the coupon and recording its consumption must succeed or fail together; otherwise the
// customer would lose a coupon with no ticket to show for it.
TEST_P(CouponValidation, CuponManualUndoesTheBurnWhenTheConsumptionIsRefused) {
    auto context = this->context();
    // The next consumption key is taken: the recording fails.
    run_sql(context, "UPDATE Folio SET Folio = 1 WHERE Campo = 'ConsumoID'");
    const auto answer = proxy().CuponManual(1, 3, 4, fixture::barras_de(fixture::kCuponActivo));
    // A failed recording reaches the caller as an ordinary refused answer with its own message,
    // not as an exception.
    EXPECT_FALSE(answer->Valido);
    EXPECT_EQ(answer->MsnError, "EL CUPON NO SE PUDO REGISTRAR");
    EXPECT_EQ(testing::query_rows(context, "SELECT Status FROM Cupon WHERE CuponID = 10"), std::vector<std::string>{"A"});
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Consumo WHERE Serie = 'CM'"), 0);
}

// The litres are the coupon's amount divided by the price of product 1, so a price of 0 gives no
// quantity to record. Unlike a refused recording, this raises an error to the caller, and the
// coupon must still be active afterwards.
TEST_P(CouponValidation, CuponManualWithoutAPriceOfProductOneWritesNothing) {
    auto context = this->context();
    run_sql(context, "UPDATE Producto SET Precio = 0 WHERE ProductoID = 1");
    EXPECT_ANY_THROW(proxy().CuponManual(1, 3, 4, fixture::barras_de(fixture::kCuponActivo)));
    EXPECT_EQ(testing::query_rows(context, "SELECT Status FROM Cupon WHERE CuponID = 10"), std::vector<std::string>{"A"});
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Consumo WHERE Serie = 'CM'"), 0);
}

// Both lookups give a neutral value for a code they do not find, 0 for the customer and an empty
// text for the status, so a caller has to treat those as not found.
TEST_P(CouponValidation, CustomerAndStatusOfACoupon) {
    EXPECT_EQ(proxy().ClienteCupon(fixture::barras_de(fixture::kCuponActivo)), fixture::kClienteActivo);
    EXPECT_EQ(proxy().ClienteCupon(fixture::barras_de(fixture::kCuponWebCancelado)), fixture::kClienteCreditoBajo);
    EXPECT_EQ(proxy().ClienteCupon("0005900000009999"), 0);
    EXPECT_EQ(proxy().ClienteCupon("10"), 0);  // no short codes, no numbers

    // A coupon is found by its barcode or by its number written exactly as a decimal: 13 is found
    // and 013 is not. The letter comes back as stored, so X shows as X here, while the validating
    // operations report such a coupon as consumed.
    const std::pair<std::string, const char*> status[] = {
        {fixture::barras_de(fixture::kCuponConsumido), "C"},
        {"13", "X"},       // the decimal number
        {"013", ""},       // not as the number is written
        {"20", "I"},
        {short_code(fixture::kCuponActivo), ""},  // no decoding
        {"0005900000009999", ""},
    };
    for (const auto& [codigo, expected] : status) EXPECT_EQ(proxy().StatusCupon(codigo), expected) << codigo;
}

// Runs each TEST_P of the suite once per database driver; without it the bodies would have no
// parameter to run with.
INSTANTIATE_TEST_SUITE_P(Drivers, CouponValidation, testing::kBothDrivers, testing::driver_case_name);

// The debug line of the reservation, with the debug switch on.
class CouponValidationDebug : public testing::OperationTest {
protected:
    // The switch belongs to the server's configuration, so it needs a fixture class of its own and
    // stays as it was for the other suites.
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.DebugSerialLog = true; };
        return options;
    }
};

// One line is written per call, refused ones included. A refusal logs authorisation 0, and an
// unknown barcode also leaves Ref blank. The consumed coupon logs group 0, although a consumed
// coupon sent with group 0 is answered with a new group number.
TEST_P(CouponValidationDebug, ReservationLine) {
    proxy().ObtenCuponValido(fixture::barras_de(fixture::kCuponActivo), 57, LibraryZelvantas::TAutoriza{});
    proxy().ObtenCuponValido("0005900000009999", 0, LibraryZelvantas::TAutoriza{});
    proxy().ObtenCuponValido(fixture::barras_de(fixture::kCuponConsumido), 0, LibraryZelvantas::TAutoriza{});
    const std::string log = testing::read_text(server().environment().logs->ObtenArchivoLog(kDebugLog));
    // The whole file is compared, so an extra line, a different order or another line ending fails
    // the test as well.
    EXPECT_EQ(log,
              "Autoriza Cupon: 1000 - Ref: 0005900000000010 - Grupo: 57\r\n"
              "Autoriza Cupon: 0 - Ref:  - Grupo: 0\r\n"
              "Autoriza Cupon: 0 - Ref: 0005900000000011 - Grupo: 0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponValidationDebug, testing::kBothDrivers, testing::driver_case_name);

using testing::MovableClock;

// Lets a test move the server's time between two calls, which the expiry limit needs: the same
// coupon is asked for on both sides of midnight.
class CouponValidityDay : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.clock = clock_;
        return options;
    }
    // Held jointly with the server's options, so that set() changes the time the running server
    // reads. It starts at the last millisecond of 2026-06-15, the date of the coupon's batch.
    std::shared_ptr<MovableClock> clock_ = std::make_shared<MovableClock>(CivilTime{2026, 6, 15, 23, 59, 59, 999});
};

TEST_P(CouponValidityDay, ValidThroughTheLastMillisecondOfItsBatchsDay) {
    const std::string barras = fixture::barras_de(fixture::kCuponVenceHoy);
    const auto last_moment = proxy().ObtenCuponValido(barras, 0, LibraryZelvantas::TAutoriza{});
    EXPECT_TRUE(last_moment->Valido);
    EXPECT_EQ(last_moment->MsnError, "");
    // One millisecond later it is the next day. The first call has already reserved the coupon, so
    // two checks now fail, and the message shows which one prevails.
    clock_->set(CivilTime{2026, 6, 16});
    // Reserved and expired: the expiry is the last check.
    EXPECT_EQ(proxy().ObtenCuponValido(barras, 0, LibraryZelvantas::TAutoriza{})->MsnError, kCaducado);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponValidityDay, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
