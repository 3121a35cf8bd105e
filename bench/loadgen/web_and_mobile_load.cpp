/*
 * Puts the coupon, vehicle and photo operations on the server through its proxies, and runs SQL
 * statements for the same operations directly on a connection in the functions ending in _on. The
 * proxy versions throw when the operation's answer is not accepted, except for a repeated coupon
 * folio. The _on versions that write do their last checks and inserts inside a transaction and end
 * with its commit, while the vehicle one only reads. A photo needs a consumption row first, so
 * both photo paths take a new key, insert the row and then use that key as the authorisation
 * number.
 */
#include "web_and_mobile_load.hpp"

#include <random>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "platform/data/schema.hpp"
#include "platform/system/ole_date.hpp"
#include "operations.hpp"
#include "runtime/key_generator.hpp"
#include "schema_names.hpp"
#include "support/sample_images.hpp"

namespace zelvantas::loadgen {
namespace {

namespace datasets = data::datasets;
namespace commands = data::commands;

// The fixture's customer open to outside access; coupons of one cent keep its credit for millions
// of calls.
constexpr std::int32_t kClienteExterno = 100;
constexpr double kImporteCupon = 0.01;
constexpr const char* kReferenciaVehiculo = "0001900000001014";  // every limit set
constexpr std::int32_t kVehiculoFoto = 1001;

// A folio of the customer's own system: random, above the fixture's; a repeat answers code 34.
std::int32_t random_folio() {
    std::random_device random;
    // The remainder is at most 1,999,999,999, so the largest folio is 2,000,999,999, which still
    // fits a signed 32-bit integer.
    return 1000000 + static_cast<std::int32_t>(random() % 2000000000u);
}

// The static is initialised by the first caller while other threads wait, and callers get a
// reference, so the megabyte of text is not built again for later uploads.
const std::string& photo_base64() {
    // A photo of about 1 MB, made once and read by every client.
    static const std::string text = testing::base64(testing::make_jpeg(1200, 900, 92));
    return text;
}

// Wraps the finished SQL text in a schema item of its own, since the connection's command() is
// given items rather than bare strings.
void run_text(data::Connection& connection, const std::string& sql) {
    connection.command(data::SchemaItem::from_text(data::ItemKind::Command, "loadgen", sql)).execute();
}

// A billed consumption of its own (billed: the customer's credit stays), its AuthCode = its key.
std::string consumption_for_photos(std::int32_t key) {
    // The key fills three columns: key 5000 gives VALUES (5000, 5000, 'IMG', 1, 100, 1001, 1,
    // 5000). Both inserted values are integers, so they need no quoting.
    return fmt::format("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, Serie, EstacionID, ClienteID, VehiculoID, "
                       "Facturado, AuthCode) VALUES ({0}, {0}, 'IMG', 1, 100, {1}, 1, {0})",
                       key, kVehiculoFoto);
}

}  // namespace

void web_issue_coupon(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const auto answer = proxy.WS_CuponAlta(kClienteExterno, random_folio(), kImporteCupon, "CARGA");
    // A repeated folio still counts as an answered call, because random folios can collide; any
    // other refusal stops the operation with its code and message.
    if (!answer->Auth->Accepted && answer->Auth->Codigo != 34)
        throw std::runtime_error("WS_CuponAlta answered " + std::to_string(answer->Auth->Codigo) + " " +
                                 answer->Auth->Mensaje);
}

// Makes one coupon in a batch of its own. The customer is read before the transaction; the folio
// and credit reads, both new keys and both inserts are inside it, so the batch and its coupon are
// committed together.
void web_issue_coupon_on(data::Connection& c) {
    const std::int32_t folio = random_folio();
    c.dataset(datasets::WS_ValidaCliente).param("ClienteID", kClienteExterno).open();
    data::Transaction transaction(c);
    c.dataset(datasets::WS_BloqueaCliente).param("ClienteID", kClienteExterno).open();
    c.dataset(datasets::WS_ExisteFolioCupon).param("ClienteID", kClienteExterno).param("Folio", folio).open();
    c.dataset(datasets::CreditoDisponibleCliente).param("ClienteID", kClienteExterno).open();
    const std::int32_t lote = runtime::Folio(c, "LoteCuponID", "");
    const std::int32_t cupon = runtime::Folio(c, "CuponID", "");
    // Taken once so that both rows expire at the same moment. OLE dates count days, so adding 365
    // to 45000.5 gives 45365.5, the same time of day 365 days later.
    const double fecha = to_ole_date(SystemClock().now());
    c.command(commands::Insert_dbo_LoteCupon)
        .param("LoteCuponID", lote).param("Fecha", data::DateTime{fecha}).param("Ejercicio", 2026)
        .param("Periodo", 6).param("Dia", 15).param("FechaValido", data::DateTime{fecha + 365})
        .param("Total", kImporteCupon).param("Status", "A").param("EstacionID", 0).param("ClienteID", kClienteExterno)
        .param("UsuarioID", -1).param("FacturaID", 0).param("TurnoID", 0)
        .execute();
    // LoteCuponID ties the coupon to the batch inserted just before. The coupon number in Barras
    // is padded to eight digits, so 42 becomes 00000042.
    c.command(commands::Insert_dbo_Cupon2)
        .param("CuponID", cupon).param("Importe", kImporteCupon).param("FechaValido", data::DateTime{fecha + 365})
        .param("VolumenImporte", "I").param("Status", "A").param("Barras", fmt::format("0005{}{:08}", kGasolinero, cupon))
        .param("ClienteID", kClienteExterno).param("EstacionID", 0).param("LoteCuponID", lote)
        .param("Referencia", "CARGA").param("TipoCupon", 0).param("Folio", folio)
        .execute();
    transaction.commit();
}

// The first proxy is left unnamed because only the mobile one is called; the parameters match
// those of upload_photo.
void vehicle_by_reference(LibraryZelvantas::TServiceZelvantas_Proxy&,
                          LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile) {
    const auto answer = mobile.ConsultaReferenciaVehiculo(kReferenciaVehiculo);
    if (!answer->Auth->Accepted) throw std::runtime_error("ConsultaReferenciaVehiculo answered " + answer->Auth->Mensaje);
}

// Runs nine reads without a transaction and uses none of their rows: customer 100, card 1014 and
// products 1 to 3 are fixed here, not taken from the first read.
void vehicle_by_reference_on(data::Connection& c) {
    c.dataset(datasets::spBuscaReferenciaTarjeta).param("Referencia", kReferenciaVehiculo).open();
    for (int producto = 1; producto <= 3; ++producto)
        c.dataset(datasets::spDatosProducto).param("ID", producto).open();
    c.dataset(datasets::CreditoDisponibleCliente).param("ClienteID", 100).open();
    c.dataset(datasets::SaldoTarjeta)
        .param("Identificador", kGasolinero).param("ClienteID", 100).param("TarjetaID", 1014).open();
    for (int producto = 1; producto <= 3; ++producto)
        c.dataset(datasets::spBuscaProducto).param("ProductoID", producto).open();
}

std::int32_t consumption_for_a_photo(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const std::int32_t key = proxy.Folio("ConsumoID", "");
    // The row's AuthCode equals the key, which is why the returned key can serve as the
    // authorisation number of an upload.
    proxy.SQLExecuteCommand(consumption_for_photos(key));
    return key;
}

// A consumption of its own (two calls: its key, its row), then its photo (the third call).
void upload_photo(LibraryZelvantas::TServiceZelvantas_Proxy& proxy,
                  LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile) {
    const std::int32_t key = consumption_for_a_photo(proxy);
    const auto answer = mobile.GuardaImagenConsumo(key, 2, photo_base64());
    if (!answer->Auth->Accepted)
        throw std::runtime_error("GuardaImagenConsumo answered " + std::to_string(answer->Auth->Codigo) + " " +
                                 answer->Auth->Mensaje);
}

// The consumption row is inserted before the transaction opens, so the transaction covers only the
// photo's own checks and its insert.
void upload_photo_on(data::Connection& c) {
    const std::int32_t key = runtime::Folio(c, "ConsumoID", "");
    run_text(c, consumption_for_photos(key));
    c.dataset(datasets::BuscaFirmaElectronica).param("AutorizacionID", key).open();
    c.dataset(datasets::BuscaFirmaElectronicaImagenes).param("AutorizacionID", key).param("Tipo", 2).open();
    data::Transaction transaction(c);
    c.dataset(datasets::BloqueaConsumoXAuthCode).param("AutorizacionID", key).open();
    // Repeats the search made before the transaction, now after BloqueaConsumoXAuthCode, so the
    // insert follows a look taken inside the transaction.
    c.dataset(datasets::BuscaFirmaElectronicaImagenes).param("AutorizacionID", key).param("Tipo", 2).open();
    c.dataset(datasets::BuscaConsumoXAuthCode).param("AutorizacionID", key).open();
    // Only the key varies, which gives each consumption its own path: key 5000 gives
    // Imagenes\15062026\1\5000\Foto_103000000.jpeg. No image bytes are sent or stored on this
    // path.
    const std::string ruta = fmt::format("Imagenes\\15062026\\1\\{}\\Foto_103000000.jpeg", key);
    c.dataset(datasets::BuscaRutaImagen).param("Ruta", ruta).open();
    c.command(commands::Insert_GuardaFirmaElectronica)
        .param("Tipo", 2).param("AutorizacionID", key)
        .param("Imagen", c.driver() == data::Driver::SQLite ? std::string(".") : std::string())
        .param("ClienteID", 100).param("VehiculoID", kVehiculoFoto).param("Ruta", ruta)
        .execute();
    transaction.commit();
}

}  // namespace zelvantas::loadgen
