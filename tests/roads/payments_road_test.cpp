// The card payments road, end to end over HTTP on both databases, against stand-ins of the bank
// bridge, the card gateway and the airtime web service: a bank card sale at a pump and its
// cancellation, a cash withdrawal with its commission and an airtime top-up, each with its row,
// its consumption and its log. The cancellation and the withdrawal sent twice reach the bank or
// the gateway once and move nothing twice.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "roads/payment_services_road.hpp"

namespace zelvantas::testing {
namespace {

constexpr int kEstacion = fixture::kEstacionIVA16;
constexpr const char* kCard = "4000123412341234";

class PaymentsRoad : public PaymentServicesRoad {
protected:
    // The terminal's request: a sale of 6 l of product 1 at 20 (control number `control`), or the
    // cancellation of that sale.
    static LibraryZelvantas::Z_Gas_TParametrosBancaria bank(const std::string& tipo, const std::string& control,
                                                           const std::string& venta = "") {
        LibraryZelvantas::Z_Gas_TParametrosBancaria p;
        p.TipoTransaccion = tipo;
        p.NoControl = control;
        p.OrderID = venta;
        p.Total = venta.empty() ? 120 : 0;
        p.EstacionID = kEstacion;
        p.Track2 = "4111111111111111=2512";
        p.PosEntryMode = "BANDA";
        p.Terminal = "TERM1";
        p.TramaID = 501;
        p.TurnoID = 3;
        p.BombaID = 4;
        p.Despachador = "ANA";
        p.Tarjeta = "4111111111111111";
        if (venta.empty()) {
            LibraryZelvantas::Z_Gas_TProducto line;
            line.ProductoID = 1;
            line.Cantidad = 6;
            line.Precio = 20;
            p.Productos->push_back(line);
        }
        return p;
    }
    std::size_t sent(const std::string& command) const {
        std::size_t found = 0;
        for (const auto& body : bridge_.transactions()) found += body.find("CMD_TRANS=" + command) != std::string::npos;
        return found;
    }
    LibraryZelvantas::TBancaria withdraw() {
        return *proxy().CashBack(kEstacion, 5, "T2", std::string("B") + kCard + "^PEREZ/JUAN ^2512",
                                 std::string(kCard) + "=2512101", 500, "LLAVE1", 3);
    }
};

TEST_P(PaymentsRoad, SaleCancellationCashBackAirtime) {
    // The sale: approved by the bank, its row closed and its consumption recorded.
    const auto sale = *proxy().Bancaria4(bank("VENTA", "C1"));
    ASSERT_TRUE(sale.Auth->Accepted) << sale.Auth->Mensaje;
    EXPECT_EQ(sale.AuthCode, "123456");
    EXPECT_EQ(sent("AUTH"), 1u);

    // Its cancellation, sent twice: one void; the second gets the first one's answer again, with
    // a row of its own that moves nothing.
    const auto cancel = *proxy().Bancaria4(bank("CANCELACION", "K1", "C1"));
    EXPECT_TRUE(cancel.Auth->Accepted) << cancel.Auth->Mensaje;
    const auto again = *proxy().Bancaria4(bank("CANCELACION", "K1", "C1"));
    EXPECT_TRUE(again.Auth->Accepted);
    EXPECT_EQ(again.AuthCode, cancel.AuthCode);
    EXPECT_EQ(sent("VOID"), 1u);
    EXPECT_EQ(table("SELECT TipoTransaccion, NoControl, RefNoControl, PaywResult, Cancelada, Cerrada, Importe, Tarjeta "
                    "FROM Bancaria WHERE TipoTransaccion IS NOT NULL ORDER BY BancariaID"),
              (std::vector<std::string>{"VENTA|C1||A|1|1|120|411111******1111", "CANCELACION|K1|C1|A|0|1|120|1234",
                                        "CANCELACION|K1||E|0|0|0|411111******1111"}));
    EXPECT_EQ(table("SELECT SecuenciaVenta, ProductoID, Cantidad, Importe, Tarjeta FROM Consumo WHERE Serie = 'BANCA' "
                    "ORDER BY ConsumoID"),
              (std::vector<std::string>{"501|1|6|120|411111******1111", "501|1|-6|-120|411111******1111"}));

    // A withdrawal of 500 with its commission of 25; the same card again today is refused.
    const auto cash = withdraw();
    ASSERT_TRUE(cash.Aprobada);
    EXPECT_EQ(cash.Comision, 25);
    const auto twice = withdraw();
    EXPECT_FALSE(twice.Aprobada);
    EXPECT_EQ(gateway_.bodies().size(), 1u);
    EXPECT_EQ(table("SELECT Serie, Ticket, Importe, Comision, Aprobada, Tarjeta FROM Bancaria WHERE Serie = 'CASHB' "
                    "ORDER BY BancariaID"),
              (std::vector<std::string>{"CASHB|1|500|25|1|400012******1234", "CASHB|2|500|25|0|400012******1234"}));
    EXPECT_EQ(table("SELECT SecuenciaVenta, ProductoID, Importe, Tarjeta FROM Consumo WHERE ProductoID = 1000"),
              std::vector<std::string>{fmt::format("{}|1000|500|400012******1234", cash.ID)});

    // An airtime top-up of 100 from the group's 500.
    const auto top_up = *proxy().TiempoAire(kEstacion, 4, "5512345678", 1, 100, 2, "LLAVE9");
    EXPECT_TRUE(top_up.Accepted);
    EXPECT_EQ(airtime_.bodies().size(), 1u);
    EXPECT_EQ(table("SELECT EstacionID, BombaID, Telefono, Importe, Accepted, TransID FROM TiempoAire"),
              std::vector<std::string>{"1|4|5512345678|100|1|T-77"});
    EXPECT_EQ(table("SELECT EstacionID, ClienteID, ProductoID, Importe FROM Consumo WHERE ConsumoID >= 1000 AND "
                    "Serie <> 'BANCA' AND ProductoID <> 1000"),
              std::vector<std::string>{"1|4|1001|100"});

    // The logs: the bank transactions' journals, the gateway's and the airtime service's last
    // replies, and the recording lines.
    EXPECT_EQ(home_files(), (std::vector<std::string>{"Banorte_1.txt", "Bitacoras/15062026/Bancaria/NoControl-C1_1.txt",
                                                      "Bitacoras/15062026/Bancaria/NoControl-K1_2.txt", "TiempoAire.log",
                                                      "ZelvantasBitacoraGuardaConsumo.txt", "bancaria.log"}));
    EXPECT_NE(home_file("Bitacoras/15062026/Bancaria/NoControl-C1_1.txt").find("TRACK2 - * * * * * * * * * *"),
              std::string::npos);
    EXPECT_NE(home_file("bancaria.log")
                  .find("response_message: TRANSACCION APROBADA\r\nauthorization_number: A12345\r\nid_tx: TX-901\r\n"
                        "CardType: CREDITO\r\nOperType: VENTA\r\nIssuingBank: BANCO UNO\r\n"),
              std::string::npos);
    EXPECT_NE(home_file("TiempoAire.log").find("<accepted>True</accepted>\r\n  <transID>T-77</transID>\r\n"),
              std::string::npos);
    EXPECT_EQ(home_file("ZelvantasBitacoraGuardaConsumo.txt"),
              fmt::format("15-06-26 10:30:00 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: {} | Tiempo "
                          "Estimado: 0 \r\n15-06-26 10:30:00 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: "
                          "{} | Tiempo Estimado: 0 \r\n",
                          cash.ID, value("SELECT SecuenciaVenta FROM Consumo WHERE ProductoID = 1001")));
}

INSTANTIATE_TEST_SUITE_P(Drivers, PaymentsRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
