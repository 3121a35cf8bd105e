// Two server processes on one PostgreSQL database, each with a home folder of its own and the
// same coupon table and card fingerprint key, serving one load that alternates between them: the
// counters never repeat, a coupon burns once, a card's authorisation is reserved once and the
// running totals add up exactly. Skipped without the PostgreSQL test cluster.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/system/text_file.hpp"
#include "server/server.hpp"
#include "support/eventually.hpp"
#include "support/fleet_fixture.hpp"
#include "support/own_proxy.hpp"
#include "support/server_process_probe.hpp"
#include "support/temp_folder.hpp"
#include "support/test_database.hpp"

namespace zelvantas::server {
namespace {

using namespace LibraryZelvantas;

// The card fingerprint key, the same in both servers' configuration.
constexpr std::string_view kFingerprintSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The server executable in a home folder of its own, on the shared database.
class ServerProcess {
public:
    ServerProcess(const data::Settings& db, const std::string& coupon_table_from = "") {
        if (!coupon_table_from.empty()) std::filesystem::copy_file(coupon_table_from, coupon_table());
        const testing::ServerChild child = testing::start_on_free_port([&](unsigned short port) {
            text_file::write_atomically(home_.file("Tavrin.INI"),
                                        "[Server Zelvantas]\r\nPuerto=" + std::to_string(port) + "\r\n" +
                                            testing::database_ini_keys(db) + "BA_ClaveHuella=" +
                                            std::string(kFingerprintSecret) + "\r\n");
            return start(home_.path(), home_.file("server.log"));
        });
        pid_ = child.pid;
        port_ = child.port;
    }
    ~ServerProcess() { stop(); }

    bool started() const { return pid_ > 0; }
    unsigned short port() const { return port_; }
    std::string coupon_table() const { return home_.file("Cupones.DAT"); }
    std::string output() const {
        try {
            return text_file::read_all(home_.file("server.log"));
        } catch (const std::exception&) {
            return "";
        }
    }
    // SIGTERM, then SIGKILL after a minute; the exit code (-1 when it did not exit by itself).
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        testing::eventually([&] { return (ended = ::waitpid(pid_, &status, WNOHANG)) != 0; });
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = 0;
        return ended != 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Runs the executable in `home`, its output to `log`.
    static pid_t start(const std::string& home, const std::string& log) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(home.c_str()) != 0 || !std::freopen(log.c_str(), "w", stdout) ||
                !std::freopen(log.c_str(), "a", stderr))
                ::_exit(98);
            ::setenv("ZELVANTAS_HOME", home.c_str(), 1);
            ::unsetenv("INVOCATION_ID");
            ::execl(SERVERZELVANTAS_EXE, SERVERZELVANTAS_EXE, "-standalone", nullptr);
            ::_exit(99);
        }
        return pid;
    }

    testing::TempFolder home_;
    unsigned short port_ = 0;
    pid_t pid_ = -1;
};

class ScaleOut : public ::testing::Test {
protected:
    void SetUp() override {
        if (!database_.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
        register_service_definition();
        testing::load_fleet_fixture(database_.settings());
        cards_ = testing::add_fleet_cards(database_.settings(), 2, 200000);
        first_ = std::make_unique<ServerProcess>(database_.settings());
        ASSERT_TRUE(first_->started()) << first_->output();
        // The second server draws coupon codes from the same table as the first.
        second_ = std::make_unique<ServerProcess>(database_.settings(), first_->coupon_table());
        ASSERT_TRUE(second_->started()) << second_->output();
        pool_ = data::make_pool(database_.settings(), data::embedded_schema());
    }
    void TearDown() override {
        if (second_) {
            EXPECT_EQ(second_->stop(), 0) << second_->output();
        }
        if (first_) {
            EXPECT_EQ(first_->stop(), 0) << first_->output();
        }
    }

    // `clients` clients at once, client k on the first server when k is even, on the second
    // otherwise, each with a proxy of its own.
    void in_parallel(int clients, const std::function<void(int, TServiceZelvantas_Proxy&)>& work) {
        std::vector<std::thread> threads;
        for (int k = 0; k < clients; ++k) {
            threads.emplace_back([&, k] {
                testing::OwnProxy own((k % 2 == 0 ? first_ : second_)->port());
                try {
                    work(k, own.proxy);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "client " << k << ": " << e.what();
                }
            });
        }
        for (std::thread& t : threads) t.join();
    }

    double number(const std::string& sql) {
        data::Connection connection = pool_->acquire();
        auto rows = connection.dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "check", sql));
        rows.open();
        return rows.eof() ? 0 : rows.as_double("n");
    }

    testing::TestDatabase database_{data::Driver::PostgreSQL};
    std::vector<testing::GeneratedCard> cards_;
    std::unique_ptr<ServerProcess> first_, second_;
    std::shared_ptr<data::Pool> pool_;
};

TEST_F(ScaleOut, TwoServersShareOneDatabase) {
    constexpr int kClients = 8;

    // Counters: every key drawn once, none skipped.
    constexpr int kDraws = 25;
    std::mutex mutex;
    std::vector<std::int32_t> keys;
    in_parallel(kClients, [&](int, TServiceZelvantas_Proxy& proxy) {
        std::vector<std::int32_t> mine;
        for (int i = 0; i < kDraws; ++i) mine.push_back(proxy.Folio("EscalaPrueba", ""));
        std::lock_guard lock(mutex);
        keys.insert(keys.end(), mine.begin(), mine.end());
    });
    std::sort(keys.begin(), keys.end());
    std::vector<std::int32_t> expected(kClients * kDraws);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = std::int32_t(i + 1);
    EXPECT_EQ(keys, expected);

    // A card authorised at the same moment through both servers: reserved once.
    const testing::GeneratedCard& card = cards_.at(0);
    std::atomic<int> authorised{0}, held{0};
    in_parallel(kClients, [&](int, TServiceZelvantas_Proxy& proxy) {
        TAutoriza request;
        request.EstacionID = 1;
        request.PosicionCarga = 1;
        request.Referencia = card.Referencia;
        request.NIP = "1234";
        request.PresetMN = 500;
        const auto answer = proxy.AutorizaTarjeta(request);
        if (answer->Valido) {
            ++authorised;
        } else if (answer->MsnError.find("EN PROCESO DE CARGA") != std::string::npos) {
            ++held;
        } else {
            ADD_FAILURE() << answer->Status << " " << answer->MsnError;
        }
    });
    EXPECT_EQ(authorised.load(), 1);
    EXPECT_EQ(held.load(), kClients - 1);
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Autorizacion WHERE VehiculoID = " + std::to_string(card.VehiculoID)), 1);

    // One coupon validated and burnt by every client at once: burnt once, one load for it.
    std::string coupon;
    in_parallel(1, [&](int, TServiceZelvantas_Proxy& proxy) {
        AGeneraCupon lines;
        TGeneraCupon line;
        line.Cantidad = 1;
        line.Denominacion = 100;
        line.Referencia = "ESCALA";
        lines.push_back(line);
        const auto answer = proxy.GeneraCupones2(46188.4375, 1, 1, 0, 100, 0, 0, 1, 100, lines);
        ASSERT_TRUE(answer->Accepted) << answer->Mensaje;
        coupon = answer->Mensaje;
    });
    ASSERT_EQ(coupon.size(), 16u);
    std::atomic<int> burnt{0};
    in_parallel(kClients, [&](int, TServiceZelvantas_Proxy& proxy) {
        TAutoriza request;
        request.EstacionID = 1;
        request.PosicionCarga = 1;
        const auto valid = proxy.ObtenCuponValido(coupon, 0, request);
        if (!valid->Valido) return;
        TConsumo consumo;
        consumo.SecuenciaVenta = -1;
        consumo.Serie = "CV";
        consumo.EstacionID = 1;
        consumo.PosicionCarga = 1;
        consumo.FechaCarga = consumo.FechaMovimiento = 46188.4375;
        consumo.Cantidad = 4.651;
        consumo.Precio = 21.5;
        consumo.Importe = 100;
        consumo.ProductoID = 1;
        consumo.GasolineroID = 9000;
        consumo.ClienteID = 100;
        consumo.Tarjeta = valid->Referencia;
        if (proxy.QuemarCupon2(consumo, valid->Grupo)->Auth->Accepted) ++burnt;
    });
    EXPECT_EQ(burnt.load(), 1);
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Consumo WHERE Tarjeta = '" + coupon + "'"), 1);

    // Loads of one vehicle recorded through both servers: the rows and the running totals add up.
    const testing::GeneratedCard& vehicle = cards_.at(1);
    constexpr int kLoads = 10;
    in_parallel(kClients, [&](int, TServiceZelvantas_Proxy& proxy) {
        for (int i = 0; i < kLoads; ++i) {
            TConsumo consumo;
            consumo.SecuenciaVenta = -1;
            consumo.Serie = "EXT";
            consumo.EstacionID = 1;
            consumo.FechaCarga = consumo.FechaMovimiento = 46188.4375;
            consumo.Tarjeta = vehicle.Referencia;
            consumo.Cantidad = 20.5;
            consumo.Precio = 21.5;
            consumo.Importe = 440.75;
            consumo.ProductoID = 1;
            consumo.GasolineroID = 9000;
            consumo.ClienteID = vehicle.ClienteID;
            consumo.VehiculoID = vehicle.VehiculoID;
            if (!proxy.GuardarConsumo(consumo)) ADD_FAILURE() << "GuardarConsumo gave False";
            proxy.ActualizaHistorial(consumo);
        }
    });
    const std::string of_vehicle = " WHERE VehiculoID = " + std::to_string(vehicle.VehiculoID);
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Consumo" + of_vehicle), kClients * kLoads);
    EXPECT_EQ(number("SELECT COUNT(DISTINCT SecuenciaVenta) AS n FROM Consumo" + of_vehicle), kClients * kLoads);
    EXPECT_EQ(number("SELECT SUM(Importe) AS n FROM Consumo" + of_vehicle), kClients * kLoads * 440.75);
    EXPECT_EQ(number("SELECT ActualMNTurno AS n FROM Vehiculo" + of_vehicle), kClients * kLoads * 440.75);
    EXPECT_EQ(number("SELECT ActualLTTurno AS n FROM Vehiculo" + of_vehicle), kClients * kLoads * 20.5);
}

}  // namespace
}  // namespace zelvantas::server
