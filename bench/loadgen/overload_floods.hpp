#pragma once
// Floods for the overload check that each once stopped the server or every caller: bodies announced
// and never sent, sales for one card at a gateway that never answers, top-ups for one station, connections that stay silent
// from many addresses, bodies trickled from many addresses, sign-ins with random names and
// parallel image uploads.
// Each runs on threads of its own from its start until its check is read, while the overload check
// measures Folio.
#include <future>
#include <string>

#include "overload_callers.hpp"

namespace zelvantas::loadgen {

// Eight connections from 127.0.0.3 that announce a 32 MiB body and never send it, opened again
// whenever the server drops one, for 30 seconds.
std::future<OverloadCheck> announced_bodies_held(const std::string& host, unsigned short port);
// 40 card sales for one card while `gateway` holds every request: those over the server's bound
// (its default) are refused at once. Each `round` (from 1) uses a card of its own: one whose sale
// went out unanswered is not charged again until a person settles it.
std::future<OverloadCheck> sales_for_one_card(const std::string& host, unsigned short port,
                                              testing::WebFormStandIn& gateway, int round);
// 40 airtime top-ups for one station's group (given credit first) while `service` holds every
// request: those over the server's bound (its default) are refused at once. Each `round` (from 1)
// tops up a telephone of its own, for the same reason.
std::future<OverloadCheck> top_ups_for_one_station(const std::string& host, unsigned short port,
                                                   testing::WebFormStandIn& service, int round);
// 256 silent connections from each of 127.0.0.4 to 127.0.0.21, held 15 seconds.
std::future<OverloadCheck> silent_connections_from_many_addresses(const std::string& host, unsigned short port);
// A 64 KiB upload from 127.0.0.24 arriving at 16 KiB/s while 184 silent connections from each of
// 127.0.0.124 to 127.0.0.129 come after its header, past the server's bound on connections still
// receiving: the upload must be answered, the silent ones dropped to make room.
std::future<OverloadCheck> upload_beside_silent_connections(const std::string& host, unsigned short port);
// 64 callers signing in with random names for 15 seconds, spread over `addresses` addresses
// (127.0.0.22 for one, from 127.0.0.60 on for more), while a user at 127.0.0.23 signs in once a
// second: each of the user's sign-ins must be answered.
std::future<OverloadCheck> random_sign_ins(const std::string& host, unsigned short port, int addresses);
// 256 connections from each of 127.0.0.40 to 127.0.0.56 that send their header whole and then
// their body one byte every 4 seconds: each must be dropped soon, as a body below the server's
// minimum rate or as the oldest of the connections still receiving.
std::future<OverloadCheck> trickled_bodies_from_many_addresses(const std::string& host, unsigned short port);
// 16 callers uploading photos within the pixel bound for 15 seconds, each to a consumption of its
// own made at once (before the endless reports take the SQL statements' places): none may fail
// for want of a database connection.
std::future<OverloadCheck> image_uploads(const std::string& host, unsigned short port);

}  // namespace zelvantas::loadgen
