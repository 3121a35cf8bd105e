// Card validation, card and balance queries and the PIN change over HTTP, on both databases.
#include "operations/authorization/card_validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "operations/authorization/station_road.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::authorization {
namespace {

namespace fixture = zelvantas::fixture;
using testing::run_sql;

// Sends card references, PINs and customer numbers through the proxy and compares the answers with
// the values the fixture data should give. Status codes are checked apart from the data: one table
// holds the accept and refuse cases of three operations, and a second test reads names, balances
// and odometer. The PIN test is the one that changes data through the service, so the order of its
// steps matters. An extra row with an empty reference is inserted before the test bodies, and the
// empty-reference cases depend on it.
class CardValidation : public testing::OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        // A skip raised in the base SetUp ends only that function, so this one has to check for it
        // and leave before it touches the database.
        if (IsSkipped()) return;
        // A reference stored empty belongs to no lookup.
        auto context = this->context();
        // Without this row an empty reference would be refused simply because nothing matches it.
        // With the row stored, a lookup that compared the text alone would find vehicle 1022.
        run_sql(context, "INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES (1022, 4, '')");
    }
};

// Accepted, code and text of an answer, whichever operation gave it.
struct Outcome {
    bool accepted;
    int codigo;
    std::string mensaje;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    // GoogleTest prints both sides of a failed EXPECT_EQ through this operator; the quotes keep an
    // empty text visible.
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
        return out << o.accepted << " " << o.codigo << " \"" << o.mensaje << "\"";
    }
};

TEST_P(CardValidation, CodesAndTexts) {
    const std::string activa = fixture::kReferenciaActiva;
    const std::string larga = activa + "ABCD";  // read with four more characters
    const auto valida = [this](const std::string& referencia, const std::string& nip) {
        const auto a = proxy().ValidaTarjetaZelvanta(referencia, nip);
        return Outcome{a->Auth->Accepted, a->Auth->Codigo, a->Auth->Mensaje};
    };
    // Unlike the first operation, this one takes the reference at its full length, so the 20
    // characters of larga match no card.
    const auto valida2 = [this](const std::string& referencia, const std::string& nip) {
        const auto a = proxy().ValidaTarjetaZelvanta2(referencia, nip);
        return Outcome{a->Auth->Accepted, a->Auth->Codigo, a->Auth->Mensaje};
    };
    // The RFID query takes no PIN; the unnamed parameter gives the lambda the signature the table
    // needs. Its status sits on the answer itself, not under Auth.
    const auto rfid = [this](const std::string& referencia, const std::string&) {
        const auto a = proxy().ConsultaRFID(referencia);
        return Outcome{a->Accepted, a->Codigo, a->Mensaje};
    };
    using Operation = std::function<Outcome(const std::string&, const std::string&)>;
    const std::string kNoEncontrada = "ERROR: REFERENCIA NO ENCONTRADA";
    const std::string kNip = "ERROR: NIP INCORRECTO";
    // A code has meaning only within its operation: 2 is a wrong PIN for the first, but an
    // inactive customer for the other two. In the second operation the wrong PIN is 5, and the row
    // with an inactive customer and PIN 9999 expects 2, which pins the customer check ahead of the
    // PIN check.
    const struct {
        const char* name;
        Operation operation;
        std::string referencia, nip;
        Outcome expected;
    } cases[] = {
        {"valid", valida, activa, "1234", {true, 0, ""}},
        {"20 characters: the first 16", valida, larga, "1234", {true, 0, ""}},
        {"unknown", valida, fixture::kReferenciaInexistente, "1234", {false, 1, kNoEncontrada}},
        {"empty reference", valida, "", "1234", {false, 1, kNoEncontrada}},
        {"no value skips the PIN", valida, activa, "0", {false, 2, kNip}},
        {"2: valid", valida2, activa, "1234", {true, 0, ""}},
        {"2: 20 characters are not shortened", valida2, larga, "1234", {false, 1, kNoEncontrada}},
        {"2: empty reference", valida2, "", "1234", {false, 1, kNoEncontrada}},
        {"2: customer inactive stops before the PIN", valida2,
         fixture::referencia_de(fixture::kVehiculoClienteInactivo), "9999",
         {false, 2, "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO"}},
        {"2: vehicle inactive", valida2, fixture::referencia_de(fixture::kVehiculoInactivo), "1234",
         {false, 3, "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO"}},
        {"2: a blank at the hour closes it", valida2, fixture::referencia_de(fixture::kVehiculoHoraEnBlanco), "1234",
         {false, 4, "ERROR: TARJETA FUERA DE HORARIO"}},
        {"2: inside the hour window", valida2, fixture::referencia_de(fixture::kVehiculoHorario), "1234",
         {true, 0, ""}},
        {"2: wrong PIN", valida2, activa, "4321", {false, 5, kNip}},
        {"RFID: active", rfid, activa, "", {true, 0, ""}},
        {"RFID: unknown", rfid, fixture::kReferenciaInexistente, "", {false, 1, ""}},
        {"RFID: customer inactive", rfid, fixture::referencia_de(fixture::kVehiculoClienteInactivo), "",
         {false, 2, ""}},
        {"RFID: vehicle inactive", rfid, fixture::referencia_de(fixture::kVehiculoInactivo), "", {false, 3, ""}},
    };
    // EXPECT_EQ does not stop the loop, so one run reports all failing rows, told apart by name.
    for (const auto& c : cases) EXPECT_EQ(c.operation(c.referencia, c.nip), c.expected) << c.name;
}

TEST_P(CardValidation, DataOfAValidCard) {
    const auto valida = proxy().ValidaTarjetaZelvanta(fixture::kReferenciaActiva, "1234");
    EXPECT_EQ(valida->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(valida->VehiculoID, fixture::kVehiculoActivo);
    EXPECT_EQ(valida->ClienteNombre, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(valida->VehiculoNombre, "TRACTO 1001");
    EXPECT_EQ(valida->VehiculoIdentificacion, "ABC-1001");
    EXPECT_DOUBLE_EQ(valida->SaldoCliente, 45392);
    EXPECT_DOUBLE_EQ(valida->SaldoVehiculo, 9999);

    const auto valida2 = proxy().ValidaTarjetaZelvanta2(fixture::kReferenciaManual, "1234");
    EXPECT_EQ(valida2->Referencia, fixture::kReferenciaManual);
    EXPECT_EQ(valida2->Odometro, fixture::kKilometrajeUltimoServidor);  // the consumption received last
    EXPECT_EQ(valida2->VehiculoDepartamento, "");
    // A card with no recorded consumption reports odometer 0.
    const auto sin_consumos = proxy().ValidaTarjetaZelvanta2(fixture::kReferenciaCreditoBajo, "1234");
    EXPECT_EQ(sin_consumos->Odometro, 0);
    EXPECT_DOUBLE_EQ(sin_consumos->SaldoCliente, 300);
    EXPECT_DOUBLE_EQ(sin_consumos->SaldoVehiculo, 300);

    // A failed status keeps the data read.
    const auto inactivo = proxy().ConsultaRFID(fixture::referencia_de(fixture::kVehiculoInactivo));
    // This is the vehicle that the status table expects to be refused with code 3.
    EXPECT_EQ(inactivo->VehiculoID, fixture::kVehiculoInactivo);
    EXPECT_EQ(inactivo->VehiculoNombre, "UNIDAD INACTIVA");
    EXPECT_EQ(inactivo->VehiculoDepartamento, "LOGISTICA");
    EXPECT_EQ(inactivo->VehiculoNumeroEconomico, "E-1002");
    EXPECT_EQ(inactivo->VehiculoEstatus, "I");
    EXPECT_EQ(inactivo->ClienteNombre, "TRANSPORTES ACTIVOS");
    EXPECT_DOUBLE_EQ(inactivo->VehiculoSaldo, 9999);
    EXPECT_EQ(inactivo->Parametros, "");
}

TEST_P(CardValidation, CustomerCredit) {
    EXPECT_DOUBLE_EQ(proxy().ConsultaSaldoVehiculo(fixture::kClienteActivo, 0), 45392);
    // The vehicle passed here belongs to the other customer, and the answer is still 300, the
    // credit of the customer asked for.
    EXPECT_DOUBLE_EQ(proxy().ConsultaSaldoVehiculo(fixture::kClienteCreditoBajo, fixture::kVehiculoActivo), 300);
    // An unknown customer gives 0 rather than an error, so the figure alone does not tell it from
    // a customer with no credit left.
    EXPECT_DOUBLE_EQ(proxy().ConsultaSaldoVehiculo(fixture::kClienteInexistente, 0), 0);
}

TEST_P(CardValidation, PinChange) {
    const struct {
        std::string referencia;
        // 123456789 fits in 32 bits, so its refusal comes from the nine digits and not from the
        // number type.
        std::int32_t nip;
        bool changed;
    } cases[] = {
        {fixture::kReferenciaManual, 4321, true},
        {fixture::kReferenciaInexistente, 4321, false},
        {"", 4321, false},                        // the empty stored reference is no card
        {fixture::kReferenciaActiva, 123456789, false},  // longer than the column's 8 characters
    };
    for (const auto& c : cases) EXPECT_EQ(proxy().CambiaNIP(c.referencia, c.nip), c.changed) << c.referencia;
    // The PIN was changed through kReferenciaManual and is accepted here with kReferenciaActiva,
    // so both references share one PIN. It also shows that the refused nine-digit change left 4321
    // in place.
    EXPECT_TRUE(proxy().ValidaTarjetaZelvanta(fixture::kReferenciaActiva, "4321")->Auth->Accepted);
    EXPECT_TRUE(proxy().ValidaTarjetaZelvanta(fixture::referencia_de(fixture::kVehiculoSinReferencia), "1234")
                    ->Auth->Codigo == 1);
    // Leading zeros cannot travel in the number: 0042 arrives as 42.
    EXPECT_TRUE(proxy().CambiaNIP(fixture::kReferenciaActiva, 42));
    // The PIN is compared as text, so the number 42 has to be given back as "42", without padding.
    EXPECT_TRUE(proxy().ValidaTarjetaZelvanta(fixture::kReferenciaActiva, "42")->Auth->Accepted);
}

// The TEST_P bodies run only through this instantiation, once for each driver in kBothDrivers.
INSTANTIATE_TEST_SUITE_P(Drivers, CardValidation, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::authorization
