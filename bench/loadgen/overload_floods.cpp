/*
 * Puts different kinds of load on one server, and each check returns a future that tells whether
 * the server coped, with the counts behind it. The checks that work on raw sockets bind to
 * different 127.0.0.x addresses, so that one machine looks like many clients; the one-key floods
 * and the photo uploads go through the remoting channel. Preparation that must come before the
 * other loads, such as holding a service, giving credit or making consumptions, is done before the
 * function returns, and the load itself runs in a std::async task. Threads share atomic counters,
 * read once the threads are joined, while subtasks hand back results that are summed. A future
 * kept unread still waits for its task when destroyed.
 */
#include "overload_floods.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "LibraryZelvantas_proxies.hpp"
#include "connectors/service_turn.hpp"
#include "platform/remoting/guid.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"
#include "raw_http.hpp"
#include "runtime/server_environment.hpp"
#include "support/sample_images.hpp"
#include "web_and_mobile_load.hpp"

namespace zelvantas::loadgen {
namespace {

using Clock = std::chrono::steady_clock;

// A blocking socket connected to host:port (an IPv4 address of this machine) from `source`, that
// sends `bytes` and reads with a bound of 30 s; -1 when it could not be made.
int open_from(const std::string& host, unsigned short port, const std::string& source, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Bounds each recv, so a server that neither answers nor closes cannot keep a reader waiting
    // for good: after 30 s without a byte recv fails and the reading loops end.
    timeval bound{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // The port stays 0, so the system picks a free one for each connection and many can share a
    // source address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Evaluated in order up to the first failure: both addresses are parsed before bind, and bind
    // fixes the source before connect. A partial send counts as a failure. Empty `bytes` send 0 of
    // 0 and pass, which is how silent connections are made. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a signal that ends the process.
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 || ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the connection (or reset it); never waits.
bool closed_by_server(int fd) {
    char byte;
    // MSG_PEEK leaves what it sees in the socket and MSG_DONTWAIT returns at once. A result of 0
    // is an orderly close, EAGAIN or EWOULDBLOCK an open connection with nothing to read, and
    // another error a reset; a waiting byte counts as open.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Connections from `source` that send `bytes` and then nothing, opened again when the server
// drops them (when `reopen`), for `length`; how many the server dropped.
struct Held {
    // `opened` includes connections opened again and `failed` only first attempts: 8 connections
    // of which 3 were dropped and replaced give 11 opened, 0 failed and 3 dropped.
    std::size_t opened = 0, failed = 0, dropped = 0;
};
// Opens all the connections first, then looks at them every 250 ms on the calling thread. A slot
// in `fds` keeps its place for the whole run, and its descriptor is replaced when the connection
// is.
Held hold_connections(const std::string& host, unsigned short port, const std::string& source, std::size_t count,
                      const std::string& bytes, std::chrono::seconds length, bool reopen) {
    Held held;
    std::vector<int> fds;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = open_from(host, port, source, bytes);
        (fd < 0 ? held.failed : held.opened)++;
        if (fd >= 0) fds.push_back(fd);
    }
    // The time counts from here, after the last connection was opened, so the early ones are held
    // for longer than `length`.
    const Clock::time_point end = Clock::now() + length;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (int& fd : fds) {
            // A slot of -1 is a connection already dropped and not replaced; skipping it keeps the
            // drop from being counted twice.
            if (fd < 0 || !closed_by_server(fd)) continue;
            ++held.dropped;
            ::close(fd);
            // `fd` is a reference into the vector, so the new descriptor, or -1, takes the old
            // one's slot and the final loop closes just what is still open.
            fd = reopen ? open_from(host, port, source, bytes) : -1;
            if (fd >= 0) ++held.opened;
        }
    }
    for (const int fd : fds)
        if (fd >= 0) ::close(fd);
    return held;
}

// The whole reply to a POST of `body` to /Bin from `source`, or what went wrong.
std::string reply_from(const std::string& host, unsigned short port, const std::string& source, const std::string& body) {
    // Content-Length is the size of the body in bytes; the server needs it to know where the call
    // ends, as the connection stays open for the reply.
    const std::string request = "POST /Bin HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/binary\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int fd = open_from(host, port, source, request);
    if (fd < 0) return "no connection";
    std::string reply;
    char buffer[4096];
    // Reads until the server closes the connection or the 30 s bound of open_from passes without a
    // byte; the length announced in the reply is not looked at. What arrived before an error is
    // kept.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(n));
    ::close(fd);
    return reply;
}

// Writes the call as bytes instead of using a proxy, so that reply_from can send it from a chosen
// source address. The user name goes before the password, and each call gets a new identifier.
std::string login_call(const std::string& usuario, const std::string& clave) {
    remoting::MessageWriter call("ServiceZelvantas", "Login");
    call.write_ansi_string(usuario);
    call.write_ansi_string(clave);
    return std::move(call).finish(remoting::Guid::generate());
}

std::string text_of(const std::exception& e) { return e.what(); }

// The status line of a whole reply and, when its body is an error message, what it says.
std::string refusal_of(const std::string& reply) {
    // Without a line end, find gives npos and substr keeps the whole text, so "no connection" from
    // reply_from passes through unchanged.
    std::string text = reply.empty() ? std::string("no reply") : reply.substr(0, reply.find("\r\n"));
    const std::size_t body = reply.find("\r\n\r\n");
    if (body == std::string::npos) return text;
    try {
        // The reader is built only for what it throws: an error message in the body comes out as
        // an Error, whose kind and text are added to the status line. A body that fails in another
        // way adds nothing.
        remoting::MessageReader message(reply.substr(body + 4));
    } catch (const Error& e) {
        text += ", " + e.kind() + " \"" + e.what() + "\"";
    } catch (const std::exception&) {
    }
    return text;
}

// A whole call of GuardaImagenConsumo storing `photo` (base64) as the photo of consumption `key`.
std::string upload_call(std::int32_t key, const std::string& photo) {
    remoting::MessageWriter call(LibraryZelvantas::ServiceZelvantasAppMobile::service_name, "GuardaImagenConsumo");
    call.write_integer(key);
    call.write_integer(2);
    call.write_ansi_string(photo);
    return std::move(call).finish(remoting::Guid::generate());
}

// Where the user who signs in during the random-name flood calls from.
constexpr const char* kUserAddress = "127.0.0.23";

}  // namespace

std::future<OverloadCheck> announced_bodies_held(const std::string& host, unsigned short port) {
    return std::async(std::launch::async, [host, port] {
        // 33554432 is 32 x 1024 x 1024. The blank line ends the header, so the server is left
        // waiting for a body of that size.
        const std::string header = "POST /Bin HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 33554432\r\n\r\n";
        const Held held = hold_connections(host, port, "127.0.0.3", 8, header, std::chrono::seconds(30), true);
        // Passes when all 8 first connections could be made and the server dropped at least one.
        // Dropped ones are opened again, so more than 8 may be reported as opened.
        return OverloadCheck{"8 connections announcing 32 MiB bodies and sending none, for 30 s",
                             held.failed == 0 && held.dropped > 0,
                             fmt::format("{} opened, {} failed, {} dropped by the server", held.opened, held.failed,
                                         held.dropped)};
    });
}

namespace {

// The setting outlasts the check that makes it: the functions below do not give the service its
// old answer back, so whoever needs answers afterwards must set the default again.
void hold_every_request(testing::WebFormStandIn& service) {
    testing::WebFormReply hold;
    hold.behaviour = testing::WebFormReply::Behaviour::hold;
    service.set_default(hold);
}

// Must be greater than the service's bound, or there would be no call over it to refuse.
constexpr int kOneKeyCalls = 40;

// kOneKeyCalls callers at once, each with a proxy of its own, all for one key in front of a
// service that holds every request (from this machine's own address, whose 256 connections the
// other attacks share too): `call(proxy, i)` tells whether the server refused it as one
// over the service's bound (`bound`, the server's default). Those over the bound must be refused at once;
// those in line behind the one at the service are refused when they have waited the service's time
// limit for their turn.
template <class Call>
OverloadCheck one_key_flood(const std::string& host, unsigned short port, const std::string& what,
                            const runtime::WaitingBound& bound, Call call) {
    // A refusal this soon did not wait for a turn.
    constexpr auto kAtOnce = std::chrono::seconds(5);
    // Each call ends in exactly one of the three counters, so they add up to kOneKeyCalls after
    // the join.
    std::atomic<int> at_once{0}, after_waiting{0}, other{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kOneKeyCalls; ++i)
        callers.emplace_back([&, i] {
            try {
                remoting::ClientMessage message;
                remoting::HttpClientChannel channel({.host = host, .port = port, .timeout = std::chrono::seconds(120)});
                LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
                // Taken after the channel and proxy are made, so that only the call itself is
                // weighed against kAtOnce.
                const Clock::time_point start = Clock::now();
                if (!call(proxy, i)) ++other;
                else (Clock::now() - start < kAtOnce ? at_once : after_waiting)++;
            } catch (const std::exception&) {
                // Also reached when the call throws something its lambda did not take for a
                // refusal, such as a lost connection.
                ++other;
            }
        });
    for (auto& caller : callers) caller.join();
    // With a bound of 16, for example, 40 calls leave 24 over it. The verdict adds both kinds of
    // refusal and compares the sum with this number; how soon each came is only reported.
    const int over_the_bound = kOneKeyCalls - bound.max_waiting;
    return OverloadCheck{fmt::format("{} {}", kOneKeyCalls, what), at_once + after_waiting >= over_the_bound,
                         fmt::format("{} refused at once ({} over the bound of {}), {} after waiting their turn for "
                                     "at most the service's time limit and {} s, {} answered otherwise",
                                     at_once.load(), over_the_bound, bound.max_waiting, after_waiting.load(),
                                     connectors::ServiceTurn::kWorkAroundARequest.count(), other.load())};
}

}  // namespace

std::future<OverloadCheck> sales_for_one_card(const std::string& host, unsigned short port,
                                              testing::WebFormStandIn& gateway, int round) {
    // Done before the task starts, so the gateway already holds when the function returns and no
    // sale can slip through approved.
    hold_every_request(gateway);
    return std::async(std::launch::async, [host, port, round] {
        // The bound is passed by reference from a temporary PaymentServices, which lives until the
        // whole return expression is evaluated and so for as long as the flood runs.
        return one_key_flood(host, port, "card sales for one card at a gateway that never answers",
                             runtime::PaymentServices{}.card_gateway, [round](LibraryZelvantas::TServiceZelvantas_Proxy& proxy, int i) {
                                 // The card depends on the round alone, so all 40 callers compete
                                 // for one key: round 1 gives 4000777766665555. The tickets do
                                 // differ, 800000 to 800039 in round 1 and from 801000 in round 2.
                                 const std::string card = fmt::format("400077776666{:04}", 5554 + round);
                                 const auto answer = proxy.Bancaria("LG2", "SUP", 1, 1, "B" + card + "^CARGA/PRUEBA^2512",
                                                                    card + "=2512101", 100, 800000 + 1000 * (round - 1) + i,
                                                                    "OC", 0, 1, 1);
                                 return answer->Mensaje == "ERROR Too many calls are waiting for the card gateway";
                             });
    });
}

std::future<OverloadCheck> top_ups_for_one_station(const std::string& host, unsigned short port,
                                                   testing::WebFormStandIn& service, int round) {
    hold_every_request(service);
    try {
        // Station 1's group with credit for every top-up, before the other attacks begin.
        remoting::ClientMessage message;
        remoting::HttpClientChannel channel({.host = host, .port = port, .timeout = std::chrono::seconds(60)});
        LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
        // The station joins the group before the credit is written for that group. The row is
        // inserted only if its key is absent, so later rounds can repeat these statements without
        // a duplicate.
        proxy.SQLExecuteCommand("UPDATE Estacion SET TiempoAireGrupoID = 77 WHERE EstacionID = 1");
        proxy.SQLExecuteCommand("INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) "
                                "SELECT 77001, 77, 100000 WHERE NOT EXISTS "
                                "(SELECT 1 FROM tiempoairesaldo WHERE TiempoAireSaldoID = 77001)");
    } catch (const std::exception& e) {
        // A future that is ready at once lets the caller read this failure like the result of a
        // check that ran.
        std::promise<OverloadCheck> failed;
        failed.set_value({"airtime top-ups for one station", false, "no credit for them: " + text_of(e)});
        return failed.get_future();
    }
    return std::async(std::launch::async, [host, port, round] {
        return one_key_flood(host, port, "airtime top-ups for one station at a service that never answers",
                             runtime::PaymentServices{}.airtime, [round](LibraryZelvantas::TServiceZelvantas_Proxy& proxy, int i) {
                                 // A telephone of its own for each: a top-up to one whose top-up is
                                 // still out is held back as of unknown outcome before it waits.
                                 try {
                                     // Round 1, caller 7 tops up 5500780007. A normal return is
                                     // not a refusal, whatever it says, because the refusal
                                     // arrives as an exception here, unlike the card sales, where
                                     // it is in the answer's message.
                                     proxy.TiempoAire(1, 1, fmt::format("55{:04}{:04}", 77 + round, i), 1, 10, 1, "LG");
                                     return false;
                                 } catch (const std::exception& e) {
                                     return text_of(e).find("Too many calls are waiting for the airtime service") !=
                                            std::string::npos;
                                 }
                             });
    });
}

std::future<OverloadCheck> silent_connections_from_many_addresses(const std::string& host, unsigned short port) {
    return std::async(std::launch::async, [host, port] {
        std::vector<std::future<Held>> addresses;
        // 4 to 21 makes 18 addresses, so 18 x 256 = 4608 sockets are open in this process at the
        // same time; those beyond its limit of open files would count as failed.
        for (int last = 4; last <= 21; ++last)
            addresses.push_back(std::async(std::launch::async, [host, port, last] {
                return hold_connections(host, port, "127.0.0." + std::to_string(last), 256, "",
                                        std::chrono::seconds(15), false);
            }));
        Held all;
        for (auto& address : addresses) {
            // get() waits for that address to finish, so the sums are complete when the verdict is
            // made. The verdict asks only that some connection opened; failures and drops are
            // there to be read.
            const Held held = address.get();
            all.opened += held.opened;
            all.failed += held.failed;
            all.dropped += held.dropped;
        }
        return OverloadCheck{"256 silent connections from each of 18 addresses", all.opened > 0,
                             fmt::format("{} opened, {} failed, {} dropped by the server", all.opened, all.failed,
                                         all.dropped)};
    });
}

std::future<OverloadCheck> upload_beside_silent_connections(const std::string& host, unsigned short port) {
    return std::async(std::launch::async, [host, port] {
        // 64 KiB in pieces of 1 KiB at 16 KiB/s is 64 pieces, one every 62.5 ms. The last leaves
        // after about 3.9 s, well inside the 8 s for which the silent connections are held.
        constexpr std::size_t kBody = 64 * 1024;
        constexpr std::size_t kPiece = 1024;
        constexpr std::size_t kRate = 16 * 1024;
        const std::string header = "POST /Bin HTTP/1.1\r\nHost: " + host +
                                   "\r\nContent-Type: application/binary\r\nContent-Length: " + std::to_string(kBody) +
                                   "\r\n\r\n";
        // Opened with its header sent before the silent connections start, so the upload has its
        // place when they crowd in.
        const int upload = open_from(host, port, "127.0.0.24", header);
        std::vector<std::future<Held>> addresses;
        // Six addresses, 124 to 129, with 184 connections each make the 1,104 named in the result.
        for (int last = 124; last <= 129; ++last)
            addresses.push_back(std::async(std::launch::async, [host, port, last] {
                return hold_connections(host, port, "127.0.0." + std::to_string(last), 184, "", std::chrono::seconds(8),
                                        false);
            }));
        const std::string piece(kPiece, 'u');
        const Clock::time_point began = Clock::now();
        bool sent = upload >= 0;
        for (std::size_t at = 0; sent && at < kBody; at += kPiece) {
            // Each piece has its time counted from `began`, not from the piece before, so a slow
            // send does not lower the overall rate: the piece at 1024 is due after 62,500
            // microseconds.
            std::this_thread::sleep_until(began + std::chrono::microseconds(at * 1'000'000 / kRate));
            // A failed or partial send ends the loop and leaves `sent` false, which also skips
            // reading the reply and is reported as dropped while sending.
            sent = ::send(upload, piece.data(), piece.size(), MSG_NOSIGNAL) == ssize_t(piece.size());
        }
        std::string reply;
        char buffer[4096];
        for (ssize_t n; sent && (n = ::recv(upload, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(n));
        if (upload >= 0) ::close(upload);
        Held all;
        for (auto& address : addresses) {
            const Held held = address.get();
            all.opened += held.opened;
            all.dropped += held.dropped;
        }
        // Any HTTP status line passes, because the body is filler and no real call; what counts is
        // that the server took all of it and answered.
        return OverloadCheck{"a 64 KiB upload at 16 KiB/s beside 1,104 silent connections from 6 addresses",
                             sent && reply.starts_with("HTTP/1.1 "),
                             fmt::format("upload {}; silent: {} opened, {} dropped by the server",
                                         !sent ? std::string("dropped while sending")
                                               : reply.empty() ? std::string("dropped, no reply")
                                                               : "answered " + reply.substr(0, reply.find("\r\n")),
                                         all.opened, all.dropped)};
    });
}

std::future<OverloadCheck> random_sign_ins(const std::string& host, unsigned short port, int addresses) {
    return std::async(std::launch::async, [host, port, addresses] {
        constexpr int kCallers = 64;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(15);
        // Counted by 64 threads at once, hence atomic; the refusal text next to them is a plain
        // string and needs the mutex.
        std::atomic<std::size_t> sent{0}, refused{0};
        std::mutex refusal_mutex;
        std::string flood_refusal;
        std::vector<std::thread> flood;
        for (int i = 0; i < kCallers; ++i)
            flood.emplace_back([&, i] {
                // Seeded with the caller's number, so callers draw different sequences of names
                // and every run repeats them.
                std::mt19937 names{unsigned(i)};
                const std::string source = addresses == 1 ? "127.0.0.22" : "127.0.0." + std::to_string(60 + i % addresses);
                while (Clock::now() < end) {
                    const std::string reply =
                        reply_from(host, port, source, login_call(fmt::format("U{:08x}", names()), "x"));
                    // Counts attempts, including those that got no connection or no reply; only
                    // replies with status 500 count as refused.
                    ++sent;
                    // The increment runs only for a 500 and gives the old value, so exactly one
                    // thread sees 0 and stores its text as the first refusal.
                    if (reply.starts_with("HTTP/1.1 500 ") && refused++ == 0) {
                        const std::lock_guard<std::mutex> lock(refusal_mutex);
                        flood_refusal = refusal_of(reply);
                    }
                }
            });
        // The user's sign-ins (a wrong password, answered as such) come from an address that no
        // other attack uses.
        std::size_t user_calls = 0, user_refused = 0;
        std::string first_failure;
        while (Clock::now() < end) {
            ++user_calls;
            const std::string reply = reply_from(host, port, kUserAddress, login_call("ADMIN", "equivocada"));
            // The user counts as refused when told of too many sign-ins and also when no HTTP
            // reply came back, as with "no connection" or an empty reply. An ordinary "not valid"
            // answer is what the check wants.
            if (reply.find("Too many sign-ins") != std::string::npos || !reply.starts_with("HTTP/1.1 ")) {
                ++user_refused;
                if (first_failure.empty()) first_failure = refusal_of(reply);
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // The flood must have ended before flood_refusal is read below, since that read takes no
        // lock.
        for (auto& caller : flood) caller.join();
        return OverloadCheck{fmt::format("{} callers at {} signing in with random names for 15 s, and a user elsewhere",
                                         kCallers, addresses == 1 ? std::string("one address")
                                                                  : std::to_string(addresses) + " addresses"),
                             user_refused == 0,
                             fmt::format("flood: {} sign-ins, {} refused{}{}; user: {} sign-ins, {} refused{}{}",
                                         sent.load(), refused.load(), flood_refusal.empty() ? "" : ", the first: ",
                                         flood_refusal, user_calls, user_refused, first_failure.empty() ? "" : ": ",
                                         first_failure)};
    });
}

std::future<OverloadCheck> trickled_bodies_from_many_addresses(const std::string& host, unsigned short port) {
    return std::async(std::launch::async, [host, port] {
        // 17 addresses with 256 connections each make 4352, all of which must open for the check
        // to pass.
        constexpr int kAddresses = 17;
        constexpr std::size_t kEach = 256;
        // The server's minimum rate starts 5 s after the header; a connection that waited for a
        // place in the listen queue meanwhile gets its turn a few seconds later.
        constexpr std::chrono::seconds kDroppedWithin{15};
        std::vector<std::future<SlowClientsResult>> addresses;
        for (int i = 0; i < kAddresses; ++i)
            addresses.push_back(std::async(std::launch::async, [host, port, i] {
                SlowClients clients(host, port, kEach, "127.0.0." + std::to_string(40 + i));
                // The 60 s are far more than kDroppedWithin, so a server that tolerates the
                // trickle shows up as late or missing drops.
                return clients.hold(std::chrono::seconds(60), {SlowClients::header_size(), std::chrono::seconds(4)});
            }));
        SlowClientsResult all;
        for (auto& address : addresses) {
            const SlowClientsResult r = address.get();
            all.opened += r.opened;
            all.failed_to_open += r.failed_to_open;
            all.closed_by_server += r.closed_by_server;
            all.replied += r.replied;
            all.busy += r.busy;
            // The latest close of all addresses, not a sum, because the verdict holds the slowest
            // one to the limit.
            all.last_closed = std::max(all.last_closed, r.last_closed);
        }
        // Every opened connection must be accounted for as dropped or answered, and every answer
        // must be a 503. So 4352 opened, 4300 dropped and 52 answered with 503 passes if the last
        // drop came within 15 s, while one connection left open fails it.
        return OverloadCheck{fmt::format("{} connections from each of {} addresses trickling their body a byte every 4 s",
                                         kEach, kAddresses),
                             all.opened == kAddresses * kEach && all.closed_by_server + all.replied == all.opened &&
                                 all.busy == all.replied && all.last_closed < kDroppedWithin,
                             fmt::format("{} opened ({} failed), {} dropped by the server, the last {:.0f} s after it "
                                         "opened (at most {} s), {} answered ({} with 503)",
                                         all.opened, all.failed_to_open, all.closed_by_server, all.last_closed.count(),
                                         kDroppedWithin.count(), all.replied, all.busy)};
    });
}

std::future<OverloadCheck> image_uploads(const std::string& host, unsigned short port) {
    constexpr int kUploaders = 16;
    // Each caller's consumption, made with SQL text before the reports take the statements' places.
    std::vector<std::int32_t> consumptions;
    try {
        remoting::ClientMessage message;
        remoting::HttpClientChannel channel({.host = host, .port = port, .timeout = std::chrono::seconds(60)});
        LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
        // One consumption for each uploader, so the callers do not store over one another's photo.
        // Made on the calling thread, so they exist when the function returns.
        for (int i = 0; i < kUploaders; ++i) consumptions.push_back(consumption_for_a_photo(proxy));
    } catch (const std::exception& e) {
        std::promise<OverloadCheck> failed;
        failed.set_value({"photo uploads", false, "no consumptions for them: " + text_of(e)});
        return failed.get_future();
    }
    return std::async(std::launch::async, [host, port, consumptions] {
        const std::string photo = testing::base64(testing::make_jpeg(1200, 900, 95));
        // Set after the photo is made, so that drawing and encoding it do not eat into the 15 s.
        const Clock::time_point end = Clock::now() + std::chrono::seconds(15);
        std::atomic<std::size_t> uploads{0}, pool_failures{0};
        std::vector<std::thread> callers;
        for (const std::int32_t key : consumptions)
            callers.emplace_back([&, key] {
                // Each caller keeps one channel for all its uploads; the channel is not shared
                // between threads.
                remoting::HttpClientChannel channel({.host = host, .port = port, .timeout = std::chrono::seconds(60)});
                // The photo of the caller's consumption, decoded before it is stored, again and
                // again. The call is written and deflated once: compressing 1.7 MB takes the
                // client far longer than the server takes to store it, and the clients share
                // this machine's cores with the server.
                const std::string call = upload_call(key, photo);
                while (Clock::now() < end) {
                    try {
                        // Counted before the call goes out, so failed uploads are included in the
                        // total.
                        ++uploads;
                        remoting::MessageReader reply(channel.dispatch(call, {}));
                        const auto answer = remoting::wire::Record<LibraryZelvantas::Z_App_TRespuestaGenerica>::read(reply);
                        // A lack of database connections can be reported in a normal answer or
                        // raised as an exception, so both paths look for the same words. Other
                        // failures do not touch pool_failures and so do not decide the check.
                        if (answer->Auth->Mensaje.find("Maximum pool size") != std::string::npos) ++pool_failures;
                    } catch (const std::exception& e) {
                        if (text_of(e).find("Maximum pool size") != std::string::npos) ++pool_failures;
                    }
                }
            });
        for (auto& caller : callers) caller.join();
        // The size is that of the base64 text that is sent, about a third more than the JPEG
        // itself, in units of 1000 bytes.
        return OverloadCheck{fmt::format("{} callers uploading photos of {} KB for 15 s", consumptions.size(), photo.size() / 1000),
                             uploads > 0 && pool_failures == 0,
                             fmt::format("{} uploads, {} failed for want of a database connection", uploads.load(),
                                         pool_failures.load())};
    });
}

}  // namespace zelvantas::loadgen
