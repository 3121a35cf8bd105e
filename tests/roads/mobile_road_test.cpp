// The mobile app's road, end to end over HTTP on both databases: the driver's app reads the
// vehicle's balance, a card load is authorised and recorded with that authorisation's number,
// the balance shows it, the app stores the load's signature and a photo, and lists the coupons a
// pump reserved for a load. The signature sent twice is stored once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "operations/mobile/mobile_tests.hpp"
#include "roads/road_test.hpp"

namespace zelvantas::testing {
namespace {

constexpr int kTicket = 4400;

class MobileRoad : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        if (IsSkipped()) return;
        mobile_.emplace(server().port());
    }
    LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile() { return mobile_->proxy; }

    // The station's report of vehicle 1001's load of 500, carrying its authorisation's number.
    static LibraryZelvantas::TConsumo load(int autorizacion) {
        LibraryZelvantas::TConsumo consumo;
        consumo.SecuenciaVenta = kTicket;
        consumo.Serie = "CB";
        consumo.EstacionID = fixture::kEstacionIVA16;
        consumo.Tarjeta = fixture::kReferenciaActiva;
        consumo.FechaCarga = to_ole_date(fixture_today());
        consumo.PosicionCarga = 3;
        consumo.Cantidad = 23.256;
        consumo.Importe = 500;
        consumo.Precio = 21.5;
        consumo.ProductoID = fixture::kMagna;
        consumo.GasolineroID = fixture::kGasolineroID;
        consumo.FacturaID = autorizacion;
        return consumo;
    }

private:
    std::optional<MobileProxy> mobile_;
};

TEST_P(MobileRoad, BalanceLoadImagesCoupons) {
    const auto before = mobile().ConsultaReferenciaVehiculo(fixture::kReferenciaActiva);
    ASSERT_TRUE(before->Auth->Accepted) << before->Auth->Mensaje;
    EXPECT_EQ(before->VehiculoID, fixture::kVehiculoActivo);

    // Authorised at the pump, recorded with the authorisation's number.
    const auto authorised = *proxy().AutorizaTarjeta(autoriza(fixture::kReferenciaActiva));
    ASSERT_TRUE(authorised.Valido) << authorised.MsnError;
    const int autorizacion = authorised.Status;
    const auto recorded = *proxy().REDGuardaConsumo3(load(autorizacion));
    ASSERT_TRUE(recorded.Auth->Accepted) << recorded.Auth->Mensaje;
    EXPECT_EQ(table(fmt::format("SELECT SecuenciaVenta, Importe, ClienteID, VehiculoID FROM Consumo WHERE AuthCode = {}",
                                autorizacion)),
              std::vector<std::string>{fmt::format("{}|500|100|1001", kTicket)});

    // The balance after the load.
    const auto after = mobile().ConsultaReferenciaVehiculo(fixture::kReferenciaActiva);
    EXPECT_DOUBLE_EQ(after->ActualMNDia, before->ActualMNDia + 500);
    EXPECT_DOUBLE_EQ(after->SaldoCliente, before->SaldoCliente - 500);

    // The signature, sent twice, and a photo.
    const std::string firma = make_jpeg(32, 16), foto = make_jpeg(64, 48);
    const auto signed_ = mobile().GuardaImagenConsumo(autorizacion, 1, base64(firma));
    EXPECT_TRUE(signed_->Auth->Accepted) << signed_->Auth->Mensaje;
    const auto again = mobile().GuardaImagenConsumo(autorizacion, 1, base64(firma));
    EXPECT_EQ(again->Auth->Codigo, 2);
    EXPECT_EQ(again->Auth->Mensaje, "ERROR: FIRMA ELECTRONICA PREVIAMENTE REGISTRADA");
    const auto photo = mobile().GuardaImagenConsumo(autorizacion, 2, base64(foto));
    EXPECT_TRUE(photo->Auth->Accepted) << photo->Auth->Mensaje;
    const std::string carpeta = fmt::format("Imagenes/15062026/1/{}", kTicket);
    // Both uploads in the same millisecond of the server's clock: the second name takes "_1".
    EXPECT_EQ(files_under(folder_.path() + "/Imagenes"),
              (std::vector<std::string>{fmt::format("15062026/1/{}/Foto_103000000.jpeg", kTicket),
                                        fmt::format("15062026/1/{}/Foto_103000000_1.jpeg", kTicket)}));
    EXPECT_EQ(table(fmt::format("SELECT Tipo, Ruta FROM ConsumoImagen WHERE AutorizacionID = {} ORDER BY Tipo",
                                autorizacion)),
              (std::vector<std::string>{fmt::format("1|Imagenes\\15062026\\1\\{}\\Foto_103000000.jpeg", kTicket),
                                        fmt::format("2|Imagenes\\15062026\\1\\{}\\Foto_103000000_1.jpeg", kTicket)}));
    EXPECT_EQ(read_text(folder_.path() + "/" + carpeta + "/Foto_103000000.jpeg"), firma);
    EXPECT_EQ(read_text(folder_.path() + "/" + carpeta + "/Foto_103000000_1.jpeg"), foto);

    // A coupon reserved at a pump, listed by the app under its group.
    LibraryZelvantas::TAutoriza pump = autoriza("ISLA");
    const auto reserved = *proxy().ObtenCuponValido(fixture::barras_de(fixture::kCuponActivo), 0, pump);
    ASSERT_TRUE(reserved.Valido) << reserved.MsnError;
    const auto listed = mobile().ConsultaCuponAutorizacion(reserved.Grupo);
    EXPECT_TRUE(listed->Auth->Accepted);
    EXPECT_EQ(listed->Importe, 100);
    EXPECT_EQ(listed->ClienteID, fixture::kClienteActivo);
    ASSERT_EQ(listed->Cupones->size(), 1u);

    EXPECT_EQ(home_files(),
              (std::vector<std::string>{"ZelvantasAutorizacion.txt", "ZelvantasBitacoraGuardaConsumo.txt"}));
    EXPECT_EQ(home_file("ZelvantasAutorizacion.txt"),
              authorization_lines("000190******1001", 3, std::to_string(autorizacion) + kBienvenido));
    EXPECT_EQ(home_file("ZelvantasBitacoraGuardaConsumo.txt"),
              fmt::format("15-06-26 10:30:00 -> Consumo Automatico - EstacionID: 1 | TramaID: {} | Referencia: "
                          "000190******1001 | Tiempo Estimado: 0 \r\n",
                          kTicket));
}

INSTANTIATE_TEST_SUITE_P(Drivers, MobileRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
