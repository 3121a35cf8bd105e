// On SQLite the transactions of calls made at once share one group transaction and one COMMIT.
// When one call's failure rolls that transaction back, the calls beside it in the group did
// nothing wrong: a card authorisation and a coupon burn there are answered as if alone, their
// rows stored, although neither runs its work again itself.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "coupon_tests.hpp"
#include "operations/authorization/card_authorization.hpp"
#include "operations/coupons/burning.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_writer.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::run_sql;

const std::string kBienvenido = "^BIENVENIDO^ ^INICIE SU DESPACHO^ ";

class SharedGroup : public testing::OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        if (IsSkipped()) return;
        if (GetParam() != data::Driver::SQLite) GTEST_SKIP() << "SQLite's writer";
        const data::Settings settings = server().database();
        data::GroupBounds bounds;
        bounds.age = std::chrono::hours(1);  // the group ends as the test says, never by its age
        writer_ = std::make_shared<data::SqliteWriter>([settings] { return data::open_sqlite_writer(settings); },
                                                       bounds);
        data::PoolOptions options = testing::test_pool_options();
        options.open = [this](const data::Settings& s) { return data::open_sqlite(s, writer_); };
        pool_ = data::make_pool(settings, data::embedded_schema(), options);
    }

    // A call context whose writes go through the test's writer; made on the thread that uses it.
    runtime::CallContext call() const {
        return runtime::CallContext(server().environment_pointer(), pool_, remoting::Guid::generate());
    }
    // Whether `count` transactions wait in line for the writer.
    bool in_line(std::size_t count) const {
        return testing::eventually([&] { return writer_->waiting() == count; });
    }

    std::shared_ptr<data::SqliteWriter> writer_;
    std::shared_ptr<data::Pool> pool_;
};

TEST_P(SharedGroup, CallsBesideAFailureThatEndedTheGroupAreAnsweredAsIfAlone) {
    {
        auto context = call();
        run_sql(context, "CREATE TABLE Averia (Clave INTEGER)");
        run_sql(context, "CREATE TRIGGER Averia_Disco BEFORE INSERT ON Averia "
                         "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END");
    }
    // A gate holds the writer until the authorisation, the burn and the failing call are in line
    // behind it, in that order: they form one group, which the last one's failure ends.
    auto gate_context = call();
    std::optional<runtime::Transaction> gate(std::in_place, gate_context);
    auto authorised = std::async(std::launch::async, [&] {
        auto context = call();
        return authorization::AutorizaTarjeta(context, testing::autoriza(fixture::kReferenciaActiva));
    });
    ASSERT_TRUE(in_line(1));
    auto burnt = std::async(std::launch::async, [&] {
        auto context = call();
        return QuemarCupon_Manual(context, testing::fuel_load(7200, "CV", 4, fixture::barras_de(fixture::kCuponReservado)),
                                  std::to_string(fixture::kGrupoCupon));
    });
    ASSERT_TRUE(in_line(2));
    auto failed = std::async(std::launch::async, [&] {
        auto context = call();
        runtime::Transaction transaction(context);
        run_sql(context, "INSERT INTO Averia (Clave) VALUES (1)");
    });
    ASSERT_TRUE(in_line(3));
    gate.reset();

    EXPECT_THROW(failed.get(), Error);
    const LibraryZelvantas::TTarjeta tarjeta = authorised.get();
    EXPECT_TRUE(tarjeta.Valido);
    EXPECT_EQ(tarjeta.MsnError, kBienvenido);
    EXPECT_EQ(tarjeta.Status, fixture::kPrimerFolio);
    EXPECT_TRUE(burnt.get());

    auto context = call();
    EXPECT_EQ(testing::count_of(context, "SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 1 AND VehiculoID = " +
                                             std::to_string(fixture::kVehiculoActivo)),
              1);
    EXPECT_EQ(testing::count_of(context, "SELECT COUNT(*) FROM Cupon WHERE Status = 'C' AND CuponID = " +
                                             std::to_string(fixture::kCuponReservado)),
              1);
    EXPECT_EQ(testing::count_of(context, "SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = 7200"), 1);
    EXPECT_EQ(testing::count_of(context, "SELECT COUNT(*) FROM Averia"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharedGroup, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
