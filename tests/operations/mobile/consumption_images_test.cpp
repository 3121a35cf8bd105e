// Signatures and photos of consumptions over HTTP through the mobile service's proxy, on both
// databases: the codes, where each setting keeps the image, refused images that leave nothing
// behind, names that never overwrite, and parallel uploads that keep the limit.
#include "operations/mobile/consumption_images.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <thread>
#include <vector>

#include "operations/coupons/coupon_tests.hpp"
#include "operations/mobile/mobile_tests.hpp"
#include "platform/remoting/guid.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"
#include "support/test_pool.hpp"
#include "support/eventually.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"
#include "support/temp_folder.hpp"
#include "support/test_database.hpp"
#include "support/fleet_fixture.hpp"

namespace zelvantas::operations::mobile {
namespace {

namespace fs = std::filesystem;
using testing::count_of;

// The consumption of the fixture with AuthCode 555 (station 1, ticket 602, vehicle 1014) holds a
// signature and no photo. Uploads happen at the fixture's today, 2026-06-15 10:30:00.000.
constexpr int kAuth = 555;
// The levels are the day as ddmmyyyy, the station and the ticket. The file name carries the time,
// so 10:30:00.000 becomes 103000000. kRuta is the same place as the row stores it, with
// backslashes, while on disk the levels are real folders.
constexpr const char* kCarpeta = "Imagenes/15062026/1/602";
constexpr const char* kRuta = "Imagenes\\15062026\\1\\602\\Foto_103000000.jpeg";

// A server of its own whose working folder is a fresh folder, with the given image settings.
struct ImageServer {
    // Guarda chooses where images are kept and maximo is their largest size in bytes. The two
    // WorkPlaces limit simultaneous work; a test that needs to exhaust one passes its own and
    // keeps a pointer to it, the others get the server's usual ones.
    ImageServer(data::Driver driver, int guarda, int maximo = 10485760,
                std::shared_ptr<runtime::WorkPlaces> image_checks = runtime::make_image_checks(),
                std::shared_ptr<runtime::WorkPlaces> large_bodies = runtime::make_large_body_places())
        : server(driver, testing::ServerOptions{
                             .configure =
                                 [=](runtime::TServerDataModule& m) {
                                     m.ConfiguracionGuardaImagenConsumo = guarda;
                                     m.TamanoMaximoImagenConsumo = maximo;
                                 },
                             .clock = std::make_shared<testing::FixedClock>(testing::fixture_today()),
                             .seeded = true,
                             .prepare =
                                 [this, image_checks, large_bodies](runtime::ServerEnvironment& e) {
                                     // Points the server at this object's own folder, so a test
                                     // sees only files that its own uploads made.
                                     e.working_folder = work.path();
                                     e.image_checks = image_checks;
                                     e.large_bodies = large_bodies;
                                 }}) {
        // Without a database there is no port to connect to and client stays empty, so available()
        // has to be checked before mobile() is called.
        if (server.available()) client.emplace(server.port());
    }
    LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile() { return client->proxy; }
    // Builds a separate pool on the same database, so the test's reads do not take connections
    // from the server under test.
    runtime::CallContext context() const {
        return runtime::CallContext(server.environment_pointer(),
                                    testing::make_test_pool(server.database(), data::embedded_schema()),
                                    remoting::Guid::generate());
    }
    fs::path folder() const { return fs::path(work.path()) / kCarpeta; }
    // The files of the consumption's folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // Iterating over a missing folder would throw; here it simply counts as holding no files,
        // which the refusal tests rely on.
        if (!fs::exists(folder())) return names;
        for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    int rows(int tipo) {
        auto c = context();
        return count_of(c, "SELECT COUNT(*) FROM ConsumoImagen WHERE AutorizacionID = 555 AND Tipo = " +
                               std::to_string(tipo));
    }

    // The order of these three members matters. The server's prepare step reads the folder's path
    // and the client needs the server's port, so each must exist before the next. Destruction runs
    // the other way: the client goes first, and the folder outlives the server that writes in it.
    testing::TempFolder work;
    testing::RunningServer server;
    std::optional<testing::MobileProxy> client;
};

// The three fields of the reply that the tests compare, gathered so that a single comparison
// covers acceptance, code and message.
struct Answer {
    bool accepted;
    int codigo;
    std::string mensaje;
    bool operator==(const Answer&) const = default;
};
// Lets GoogleTest print readable values when two answers differ, instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << a.accepted << "/" << a.codigo << "/\"" << a.mensaje << "\"";
}
Answer answer_of(const LibraryZelvantas::Z_App_TRespuestaGenerica& r) {
    return {r.Auth->Accepted, r.Auth->Codigo, r.Auth->Mensaje};
}

// Not based on OperationTest: each test starts the server itself, because the image settings and
// limits differ from one to the next.
class ConsumptionImages : public ::testing::TestWithParam<data::Driver> {
protected:
    void SetUp() override {
        server::register_service_definition();
        // The raw bytes are kept to compare with what was stored, and their Base64 text is what
        // the calls send.
        jpeg_ = testing::make_jpeg(32, 24);
        foto_ = testing::base64(jpeg_);
    }
    // Gives null when the driver's database is not available, which START_OR_SKIP turns into a
    // skipped test.
    std::unique_ptr<ImageServer> start(int guarda = 1, int maximo = 10485760) {
        auto s = std::make_unique<ImageServer>(GetParam(), guarda, maximo);
        if (!s->server.available()) return nullptr;
        return s;
    }
    std::string jpeg_, foto_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it is written in:
// inside a helper the test itself would go on with a null server. It also declares the variable in
// the caller's scope. Without further arguments, start() uses its defaults.
#define START_OR_SKIP(var, ...)                                  \
    auto var = start(__VA_ARGS__);                               \
    if (!var) GTEST_SKIP() << testing::TestDatabase::kSkipReason

// Each reason for refusal has its own code, which the app can act on without reading the message:
// 1 for an unknown authorisation, 2 for a second signature, 3 for the photo limit and 4 for
// anything wrong with the request or its image.
TEST_P(ConsumptionImages, RefusalCodes) {
    START_OR_SKIP(s);
    struct Case {
        const char* what;
        int auth, opcion;
        Answer expected;
    };
    const Case cases[] = {
        {"no consumption carries it", 777, 2, {false, 1, "ERROR: NUMERO DE AUTORIZACION NO ENCONTRADO"}},
        {"a second signature", kAuth, 1, {false, 2, "ERROR: FIRMA ELECTRONICA PREVIAMENTE REGISTRADA"}},
        {"neither signature nor photo", kAuth, 3, {false, 4, "Opcion 3 is neither 1 (signature) nor 2 (photo)"}},
        {"a photo", kAuth, 2, {true, 0, ""}},
    };
    for (const Case& k : cases) EXPECT_EQ(answer_of(*s->mobile().GuardaImagenConsumo(k.auth, k.opcion, foto_)), k.expected) << k.what;
    // The last case of the table has already stored one photo. These five make six, the most a
    // consumption may have, so the call after the loop is the seventh and is refused with code 3.
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(s->mobile().GuardaImagenConsumo(kAuth, 2, foto_)->Auth->Accepted);
    EXPECT_EQ(answer_of(*s->mobile().GuardaImagenConsumo(kAuth, 2, foto_)),
              (Answer{false, 3, "ERROR: SE ALCANZO NUMERO "}));
    EXPECT_EQ(s->rows(2), 6);
    // The refused option 3 must not have been stored as a type of its own.
    EXPECT_EQ(s->rows(3), 0);
    EXPECT_EQ(s->files().size(), 6u);
}

TEST_P(ConsumptionImages, EachSettingKeepsTheImageWhereItSays) {
    struct Case {
        int guarda;
        bool file;
        bool bytes;
    };
    // Setting 1 keeps the file, 2 the bytes in the row, and 3 both. The setting is not read as a
    // set of bits: 7 would contain both 1 and 2, yet it keeps neither. Each value gets a new
    // server and folder.
    for (const Case& k : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{7, false, false}}) {
        START_OR_SKIP(s, k.guarda);
        ASSERT_TRUE(s->mobile().GuardaImagenConsumo(kAuth, 2, foto_)->Auth->Accepted) << k.guarda;
        EXPECT_TRUE(fs::is_directory(s->folder())) << k.guarda;  // the levels always exist
        EXPECT_EQ(s->files(), k.file ? std::vector<std::string>{"Foto_103000000.jpeg"} : std::vector<std::string>{})
            << k.guarda;
        if (k.file) {
            std::ifstream in(s->folder() / "Foto_103000000.jpeg", std::ios::binary);
            // The file holds the decoded JPEG, byte for byte, not the Base64 text that was sent.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), jpeg_) << k.guarda;
        }
        auto c = s->context();
        auto row = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT Imagen, Ruta, ClienteID, VehiculoID FROM ConsumoImagen WHERE Tipo = 2 AND AutorizacionID = 555"));
        row.open();
        ASSERT_FALSE(row.eof()) << k.guarda;
        // The path is recorded whatever the setting, so a row with a Ruta does not prove that the
        // file exists: with 2 and 7 there is none.
        EXPECT_EQ(row.as_text("Ruta"), kRuta) << k.guarda;
        EXPECT_EQ(row.as_text("Imagen"), k.bytes ? jpeg_ : "") << k.guarda;
        // The call sends only the authorisation number, so the customer and the vehicle must have
        // been copied from the consumption.
        EXPECT_EQ(row.as_integer("ClienteID"), 100) << k.guarda;
        EXPECT_EQ(row.as_integer("VehiculoID"), 1014) << k.guarda;
    }
}

// Setting 3 would write to both places, so a refused image has the chance to leave a trace in
// either. The limit is lowered to 4000 bytes to keep the oversized image small.
TEST_P(ConsumptionImages, BadImagesLeaveNothingBehind) {
    START_OR_SKIP(s, 3, 4000);
    const std::string grande = testing::make_jpeg(200, 200);
    // Guards the test itself: an image under the limit would be accepted, and its case would prove
    // nothing.
    ASSERT_GT(grande.size(), 4000u);
    const struct {
        const char* what;
        std::string imagen;
        const char* mensaje_start;
    } cases[] = {
        {"empty", "", "The image is empty"},
        {"not Base64", "esto no es base64!", "The image is not valid Base64 text"},
        {"too large", testing::base64(grande), "The image has"},
        {"a few hundred bytes declaring 65500 x 65500 pixels",
         testing::base64(testing::declare_size(testing::make_jpeg(16, 16, 90, testing::JpegForm::progressive_full_colour),
                                               65500, 65500)),
         "The image has 65500 x 65500 pixels, more than the 50000000 allowed"},
        {"cut short", testing::base64(jpeg_.substr(0, jpeg_.size() - 40)), "The image is not a valid JPEG image: "},
        {"not a JPEG", testing::base64("GIF89a and some more bytes of no image"), "The image is not a valid JPEG image: "},
    };
    for (const auto& k : cases) {
        const auto r = s->mobile().GuardaImagenConsumo(kAuth, 2, k.imagen);
        EXPECT_EQ(r->Auth->Codigo, 4) << k.what;
        EXPECT_FALSE(r->Auth->Accepted) << k.what;
        // Checks only the start of the message, since several go on with details such as sizes or
        // the decoder's own words; rfind with position 0 matches at the beginning or not at all.
        EXPECT_EQ(r->Auth->Mensaje.rfind(k.mensaje_start, 0), 0u) << k.what << ": " << r->Auth->Mensaje;
    }
    // Not even the top folder may appear, so images have to be checked before any folder is made.
    // The 65500 x 65500 case declares 4,290,250,000 pixels in a small file, which is why the
    // declared size needs a check besides the number of bytes.
    EXPECT_FALSE(fs::exists(fs::path(s->work.path()) / "Imagenes"));
    EXPECT_EQ(s->rows(2), 0);
}

// Decoding holds no pooled connection: the call's connection is back in the pool when the decoder
// refuses the image.
TEST_P(ConsumptionImages, ImagesAreDecodedWithTheConnectionGivenBack) {
    START_OR_SKIP(s);
    // A pool used by this call alone, so its counters are not disturbed by the server's other
    // work. The operation is called directly because a call over HTTP would use the server's own
    // pool.
    const auto pool = testing::make_test_pool(s->server.database(), data::embedded_schema());
    runtime::CallContext c(s->server.environment_pointer(), pool, remoting::Guid::generate());
    const auto answer = GuardaImagenConsumo(c, kAuth, 2, testing::base64(jpeg_.substr(0, jpeg_.size() - 40)));
    EXPECT_EQ(answer.Auth->Codigo, 4);
    // Without this the next check could pass with 0 equal to 0, for a call that had opened no
    // connection at all.
    EXPECT_GE(pool->open_connections(), 1u);
    // The context is still alive at this point, so the connection was given back during the call
    // and not by the context's destructor.
    EXPECT_EQ(pool->idle_connections(), pool->open_connections());
}

// Only so many images are decoded at once: with the only place held and no line, an upload is
// refused at once and stores nothing; once the place is back the same upload is stored.
TEST_P(ConsumptionImages, DecodingsAtOnceAreBounded) {
    const auto places = std::make_shared<runtime::WorkPlaces>(1, 0, std::chrono::seconds(60));
    // Built directly instead of through start(), which has no parameter for the places.
    ImageServer s(GetParam(), 1, 10485760, places);
    if (!s.server.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    {
        // Occupies the only place until the end of this block; its destructor gives it back, and
        // the upload after the block depends on that.
        const runtime::WorkPlaces::Place held = places->take("");
        ASSERT_TRUE(held);
        EXPECT_EQ(answer_of(*s.mobile().GuardaImagenConsumo(kAuth, 2, foto_)),
                  (Answer{false, 4, "Too many images at once, try again later"}));
        EXPECT_EQ(s.rows(2), 0);
        EXPECT_TRUE(s.files().empty());
    }
    EXPECT_TRUE(s.mobile().GuardaImagenConsumo(kAuth, 2, foto_)->Auth->Accepted);
    EXPECT_EQ(s.rows(2), 1);
}

// Only so many large calls are read at once: with the only place held and no line, a photo whose
// call is larger than runtime::kLargeBody is refused before it is read, while a small one is
// stored; once the place is back large ones are stored again, each giving its place back.
TEST_P(ConsumptionImages, LargeCallsAtOnceAreBounded) {
    const auto places = std::make_shared<runtime::WorkPlaces>(1, 0, std::chrono::seconds(60));
    ImageServer s(GetParam(), 1, 10485760, runtime::make_image_checks(), places);
    if (!s.server.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    const std::string large = testing::base64(testing::make_jpeg(600, 400, 95));
    // Measures a message that carries the image alone, without the other arguments. The real call
    // is larger still, so if this one reaches kLargeBody the upload does too. Otherwise the test
    // would be sending a small call without noticing.
    remoting::MessageWriter call("ServiceZelvantasAppMobile", "GuardaImagenConsumo");
    call.write_ansi_string(large);
    ASSERT_GE(std::move(call).finish(remoting::Guid::generate()).size(), runtime::kLargeBody);
    {
        const runtime::WorkPlaces::Place held = places->take("");
        ASSERT_TRUE(held);
        // The refusal arrives as an exception and not as an answer with a code: the body is not
        // read, so the operation that would fill in an answer does not run.
        try {
            s.mobile().GuardaImagenConsumo(kAuth, 2, large);
            ADD_FAILURE() << "the large call was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EROException");
            EXPECT_STREQ(e.what(), "An exception was raised on the server: Server busy: too many large calls at once, "
                                   "try again later");
        }
        EXPECT_EQ(s.rows(2), 0);
        // Sent while the place is still held, this shows that small calls do not need one.
        EXPECT_TRUE(s.mobile().GuardaImagenConsumo(kAuth, 2, foto_)->Auth->Accepted);
    }
    // Two in a row with a single place: the second could not succeed if the first had kept it.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(s.mobile().GuardaImagenConsumo(kAuth, 2, large)->Auth->Accepted);
    // One small photo stored while the place was held, and two large ones after it.
    EXPECT_EQ(s.rows(2), 3);
}

// Images kept in their row are written one at a time: while the test holds the one place, 16
// uploads of as many consumptions all wait for it, none stored; once it is back each is stored.
TEST_P(ConsumptionImages, ImagesInRowsAreWrittenOneAtATime) {
    START_OR_SKIP(s, 2);
    // Each upload belongs to a consumption of its own, with authorisations 9000 to 9015. On a
    // single consumption the limit of six photos would refuse most of them and hide what is being
    // tested.
    constexpr int kUploads = 16, kFirstAuth = 9000;
    {
        auto c = s->context();
        for (int i = 0; i < kUploads; ++i)
            c.connection()
                .command(data::SchemaItem::from_text(
                    data::ItemKind::Command, "test",
                    fmt::format("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, Serie, EstacionID, ClienteID, "
                                "VehiculoID, Facturado, AuthCode) VALUES ({0}, {0}, 'IMG', 1, 100, 1014, 1, {0})",
                                kFirstAuth + i)))
                .execute();
    }
    // Counts from 9000 upwards, leaving out the image the fixture already holds for authorisation
    // 555.
    const auto stored = [&] {
        auto c = s->context();
        return count_of(c, "SELECT COUNT(*) FROM ConsumoImagen WHERE AutorizacionID >= " + std::to_string(kFirstAuth));
    };
    runtime::WorkPlaces& places = *s->server.environment_pointer()->images_in_rows;
    // Wrapped in an optional so that the place can be released in the middle of the test with
    // reset(), while the uploads are still in line.
    std::optional<runtime::WorkPlaces::Place> held(places.take());
    ASSERT_TRUE(*held);
    std::atomic<int> accepted{0};
    std::vector<std::jthread> uploads;
    for (int i = 0; i < kUploads; ++i)
        uploads.emplace_back([&, i] {
            // Each thread has its own client, so the uploads really reach the server together
            // instead of taking turns on one connection.
            testing::MobileProxy client(s->server.port());
            if (client.proxy.GuardaImagenConsumo(kFirstAuth + i, 2, foto_)->Auth->Accepted) ++accepted;
        });
    // The count of stored rows means something only once all 16 are in line; checked earlier, zero
    // rows could just mean that the uploads had not arrived. The held place is not counted among
    // those waiting.
    ASSERT_TRUE(testing::eventually([&] { return places.waiting() == kUploads; })) << places.waiting();
    EXPECT_EQ(places.taken(), 1);
    EXPECT_EQ(stored(), 0);
    held.reset();
    // Destroying the jthreads joins them, so the counts below are final.
    uploads.clear();
    EXPECT_EQ(accepted.load(), kUploads);
    EXPECT_EQ(stored(), kUploads);
    EXPECT_EQ(places.taken(), 0);
}

// The clock is fixed, so both uploads ask for the same file name and the second must take the
// suffix _1. The two images differ, so an overwritten first file would show in its bytes.
TEST_P(ConsumptionImages, SameMillisecondNeverOverwrites) {
    START_OR_SKIP(s, 3);
    const std::string otra = testing::make_jpeg(16, 16);
    ASSERT_TRUE(s->mobile().GuardaImagenConsumo(kAuth, 2, foto_)->Auth->Accepted);
    ASSERT_TRUE(s->mobile().GuardaImagenConsumo(kAuth, 2, testing::base64(otra))->Auth->Accepted);
    EXPECT_EQ(s->files(), (std::vector<std::string>{"Foto_103000000.jpeg", "Foto_103000000_1.jpeg"}));
    std::ifstream first(s->folder() / "Foto_103000000.jpeg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), jpeg_);
    auto c = s->context();
    // The second row must name the suffixed file; with the plain name both rows would point at the
    // first photo.
    EXPECT_EQ(count_of(c, "SELECT COUNT(*) FROM ConsumoImagen WHERE Ruta = "
                          "'Imagenes\\15062026\\1\\602\\Foto_103000000_1.jpeg'"),
              1);
}

// Counting the photos and adding one has to act as a single step for a consumption. If two calls
// could both count five and then store, more than six would get through.
TEST_P(ConsumptionImages, ParallelPhotosKeepTheLimit) {
    START_OR_SKIP(s);
    constexpr int kCalls = 20;
    std::atomic<int> accepted{0}, limit{0}, other{0};
    testing::all_at_once<testing::MobileProxy>(s->server.port(), kCalls, [&](auto& proxy, int) {
        try {
            const auto r = proxy.GuardaImagenConsumo(kAuth, 2, foto_);
            if (r->Auth->Accepted) ++accepted;
            else if (r->Auth->Codigo == 3) ++limit;
            else ++other;
        } catch (const std::exception&) {
            // An exception is counted as well, so the three counters add up to the 20 calls and a
            // failed one cannot go unnoticed.
            ++other;
        }
    });
    EXPECT_EQ(accepted.load(), 6);
    // Of 20 calls six are stored, so the other 14 must be refused with code 3 and not with some
    // other error.
    EXPECT_EQ(limit.load(), kCalls - 6);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(s->rows(2), 6);
    EXPECT_EQ(s->files().size(), 6u);
    // No temporary file left either: they are written in the images' top folder.
    for (const auto& entry : fs::directory_iterator(fs::path(s->work.path()) / "Imagenes"))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// An answered photo outlives its server killed at once: the file whole under its name, its row,
// and nothing left under a temporary name.
TEST_P(ConsumptionImages, AnAnsweredPhotoSurvivesTheServerKilledRightAfter) {
    // Database and folder belong to the parent process, so they are still there to inspect after
    // the child is killed. The child gets only the settings and the path.
    const testing::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    testing::load_fleet_fixture(database.settings());
    const testing::TempFolder work;
    // The server is started after the fork, inside the child, because fork copies only the calling
    // thread: threads of a server already running would be missing there.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves only by the kill or by _exit, so it neither returns into the test runner
    // nor destroys its copy of the temporary folder, which the parent still needs.
    if (child == 0) {
        try {
            testing::RunningServer server(
                GetParam(), testing::ServerOptions{
                                .configure = [](runtime::TServerDataModule& m) { m.ConfiguracionGuardaImagenConsumo = 1; },
                                .clock = std::make_shared<testing::FixedClock>(testing::fixture_today()),
                                .prepare = [&](runtime::ServerEnvironment& e) { e.working_folder = work.path(); },
                                .database = database.settings()});
            testing::MobileProxy client(server.port());
            // SIGKILL cannot be handled, so no destructor runs and no buffer is flushed after the
            // answer. Whatever the server had put off until later is lost, which is what the test
            // looks for.
            if (client.proxy.GuardaImagenConsumo(kAuth, 2, foto_)->Auth->Accepted) ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Ending by this signal tells the parent that the photo was accepted. A refused upload or an
    // exception ends the child with exit code 1 instead, and the checks below would then mean
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the upload was not answered";

    std::ifstream file(fs::path(work.path()) / kCarpeta / "Foto_103000000.jpeg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), jpeg_);
    // The server's pool died with the child, so the parent opens its own to read the row.
    auto pool = testing::make_test_pool(database.settings(), data::embedded_schema());
    data::Connection connection = pool->acquire();
    auto rows = connection.dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "", std::string("SELECT COUNT(*) AS n FROM ConsumoImagen WHERE Ruta = '") + kRuta + "'"));
    EXPECT_EQ(rows.open().as_integer("n"), 1);
    for (const auto& entry : fs::directory_iterator(fs::path(work.path()) / "Imagenes"))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// The file and the row must stand or fall together: when the insert fails, no file may remain that
// no row names.
TEST_P(ConsumptionImages, AFailedInsertLeavesNoFile) {
    START_OR_SKIP(s, 1);
    auto c = s->context();
    testing::inject_failure(c, "INSERT", "ConsumoImagen");
    const auto r = s->mobile().GuardaImagenConsumo(kAuth, 2, foto_);
    EXPECT_EQ(r->Auth->Codigo, 4);
    // Finding the injected text shows that the call failed at the insert and not at an earlier
    // check, which would leave no file either.
    EXPECT_NE(r->Auth->Mensaje.find(testing::kInjectedFailure), std::string::npos) << r->Auth->Mensaje;
    EXPECT_EQ(s->files(), std::vector<std::string>{});
    EXPECT_EQ(s->rows(2), 0);
}

// The opposite case: the disk refuses, and no row may name an image that was not kept.
TEST_P(ConsumptionImages, AFolderThatCannotBeMadeLeavesNoRow) {
    START_OR_SKIP(s, 1);
    // A plain file under the name of the top folder makes creating that folder fail. The temporary
    // stream closes at the end of the statement, so the file is in place before the call.
    std::ofstream(fs::path(s->work.path()) / "Imagenes") << "a file where the folder goes";
    const auto r = s->mobile().GuardaImagenConsumo(kAuth, 2, foto_);
    EXPECT_EQ(r->Auth->Codigo, 4);
    // The app is told what failed; the server's folders are named in its failure log only.
    EXPECT_EQ(r->Auth->Mensaje, "Cannot create the folder of the image");
    std::ifstream log(fs::path(s->server.home().path()) / "ZelvantasErrores.txt");
    const std::string logged{std::istreambuf_iterator<char>(log), {}};
    // The log line names the operation, the kind of error and the full path, which whoever
    // maintains the server needs and the answer to the app leaves out.
    EXPECT_NE(logged.find("-> GuardaImagenConsumo ( EInOutError: Cannot create the folder " + s->work.path()),
              std::string::npos)
        << logged;
    EXPECT_EQ(s->rows(2), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConsumptionImages, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::mobile
