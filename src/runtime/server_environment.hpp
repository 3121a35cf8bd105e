#pragma once
// What one running server gives every call besides its database: the server data module read at
// start, the configuration file for the keys read at each call, the clock, the logs, where the
// sibling services listen and the consumption e-mail connector. Each server instance has its
// own, so several servers with different settings can run in one process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/remoting/poll_clock.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/configuration.hpp"
#include "runtime/keyed_locks.hpp"
#include "runtime/mail_info_thread.hpp"
#include "runtime/logs.hpp"
#include "runtime/server_data_module.hpp"
#include "runtime/waiting_bound.hpp"
#include "runtime/work_places.hpp"

namespace zelvantas::runtime {

// Where a sibling service listens, and how its connector paces the polls for the answer (tests
// give a clock of their own to run the waits in virtual time; empty: real time).
struct SiblingEndpoint {
    std::string host;
    unsigned short port = 0;
    std::chrono::milliseconds poll_interval{1000};
    std::shared_ptr<remoting::PollClock> poll_clock{};
    // At most this many calls wait for the sibling at once (0: no bound). A wait holds a thread
    // for up to the connector's deadline (another runs the other calls meanwhile), so a sibling
    // that hangs must not hold threads without end; a call over the bound (after place_wait) does
    // not ask and gets the operation's failure answer.
    int max_waiting = 0;
    // The calls waiting now, shared by the copies of the endpoint.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
    // How long a call over the bound waits for a place before it is refused (0: not at all).
    std::chrono::milliseconds place_wait{0};
};

// The sibling services on this machine; tests point them at stand-ins. The node service's host
// is the configuration key NodoServidor, read when a connector is made.
struct SiblingSettings {
    SiblingEndpoint traxo{"127.0.0.1", 9044, std::chrono::milliseconds{1000}, nullptr, 16};
    SiblingEndpoint mail{"127.0.0.1", 9021};
    // A stamp is worth a short wait in line: a call over the node's bound waits up to 10 s for a
    // place before it is told the node service is busy.
    SiblingEndpoint node{"", 8000, std::chrono::milliseconds{1000}, nullptr, 16,
                         std::make_shared<std::atomic<int>>(0), std::chrono::seconds{10}};
};

// The web services and the bank bridge that payments wait for, each bounded like the siblings.
struct PaymentServices {
    WaitingBound card_gateway{16};
    WaitingBound airtime{16};
    WaitingBound bank_bridge{16};
};

// The places of the password hashes (ServerEnvironment::password_checks: half the cores and one
// kept for quiet callers, a line of 16) and of the image decodings
// (ServerEnvironment::image_checks: a quarter of the cores, at least one, a line of 32); each line
// is shared by client address and waited at most 5 s. Together a flood of both leaves a quarter of
// the cores to the other calls.
std::shared_ptr<WorkPlaces> make_password_checks();
std::shared_ptr<WorkPlaces> make_image_checks();

// The place of the images stored in their row (ServerEnvironment::images_in_rows): one, a line of
// 32 waiting at most 10 s.
std::shared_ptr<WorkPlaces> make_images_in_rows();

// Request bodies of this many bytes or more are large (ServerEnvironment::large_bodies).
inline constexpr std::size_t kLargeBody = 64u << 10;
// The places of the large bodies: a quarter of the cores, at least two, a line of 32 shared by
// client address and waited at most 5 s.
std::shared_ptr<WorkPlaces> make_large_body_places();

// Reports and callers' SQL text running at once (ServerEnvironment::outside_statements). On
// SQLite each runs on a database connection opened for it alone, beside the pool's.
inline constexpr int kOutsideStatementPlaces = 5;

// Writes the line on stderr; never fails.
void report_on_stderr(const std::string& line) noexcept;

struct ServerEnvironment {
    TServerDataModule module;
    std::shared_ptr<const Configuration> configuration;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<const LogWriter> logs;
    SiblingSettings siblings;
    PaymentServices payment_services;
    // The consumption e-mails, sent through the e-mail connector made at start when
    // EnviaMailConsumo is on (without it the pool ignores requests).
    std::shared_ptr<MailInfoPool> mail;
    // The folder of the files the server reads by a bare name, such as the report prefix
    // "DefaultZelvantas.dat" (empty: the process's working folder). Tests give each server its own.
    std::string working_folder{};
    // Work that one call at a time may do in this server, by key: a bank card transaction being
    // checked, sent and answered (a second call on it waits, so both cannot pass the checks), a
    // card at the gateway, an airtime group's credit, a coupon expiry run.
    std::shared_ptr<KeyedLocks> call_locks = std::make_shared<KeyedLocks>();
    // Where a line goes that must reach a person when even its log file cannot be written (a
    // payment's recovery line on a full disk): stderr, or syslog when systemd runs the server.
    std::function<void(const std::string& line)> report_unwritten = report_on_stderr;
    // The password hashes of sign-ins (Login) computed at once, half the cores, and the line of
    // sign-ins waiting for one: a flood of wrong passwords neither takes every core nor every
    // worker thread. The line is shared by client address: a place goes to the address in line
    // that signed in least in the last seconds, and a full line makes room for an address that
    // signed in less than one in line by refusing the newest sign-in of the address that signed in
    // most, so that floods from any number of addresses leave a user at a quiet one its turn.
    std::shared_ptr<WorkPlaces> password_checks = make_password_checks();
    // The consumption images (GuardaImagenConsumo) decoded and checked at once, shared like the
    // password hashes: a flood of uploads neither takes every worker thread nor every core.
    std::shared_ptr<WorkPlaces> image_checks = make_image_checks();
    // The images stored in their row (ConfiguracionGuardaImagenConsumo 2 or 3) are written one at
    // a time: a write of hundreds of kilobytes holds the database's writer (SQLite) for a while,
    // and a flood of uploads must leave the other calls' writes at most one image to wait behind.
    std::shared_ptr<WorkPlaces> images_in_rows = make_images_in_rows();
    // The calls with a large request body (kLargeBody) inflated, read and run at once: a flood of
    // photos or long lists keeps its reading and converting to a quarter of the cores.
    std::shared_ptr<WorkPlaces> large_bodies = make_large_body_places();
    // Reports and callers' SQL text running at once: half the pool's connections, so that however
    // long they run (up to TiempoMaximoConsulta) the other calls keep connections to work with.
    std::shared_ptr<WorkPlaces> outside_statements =
        std::make_shared<WorkPlaces>(kOutsideStatementPlaces, 16, std::chrono::seconds(5));
    // The pooled connections used at once by the calls that hold an outside service's place. Those
    // calls run beside the worker threads, whose number bounds the database work of the others:
    // their own database work (a few short reads and writes around the wait) shares these places,
    // so that however many of them finish together the other calls keep connections. A call that
    // finds none within 10 s fails as a full pool does.
    std::shared_ptr<WorkPlaces> waiting_calls_connections =
        std::make_shared<WorkPlaces>(2, std::numeric_limits<int>::max(), std::chrono::seconds(10));
    // How long a stop waits for the calls in flight before it ends their database statements.
    std::chrono::milliseconds stop_grace{10'000};
    // Requested when a stop's grace is over: the requests still waiting for the card gateway, the
    // airtime service or the bank bridge are dropped, and those calls answer with their failure;
    // the waits for TRAXO and the node service end at their next poll.
    std::shared_ptr<std::stop_source> stopping = std::make_shared<std::stop_source>();
};

// The most calls that can wait at once on something other than the database: those the outside
// services' bounds let wait (their key turns included) and the lines of sign-ins and of outside
// statements. The worker pool gives each such wait a thread of its own, so that with every bound
// full the other calls still have their workers.
std::size_t most_waiting_calls(const ServerEnvironment& environment);

// The environment of a server whose configuration file lives in `home_folder`, with `module`
// read from it, the system clock, logs in the working folder and no e-mail connector.
ServerEnvironment make_environment(TServerDataModule module, const std::string& home_folder);

}  // namespace zelvantas::runtime
