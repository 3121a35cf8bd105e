#pragma once
// The load generator's command line.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "operations.hpp"
#include "platform/data/settings.hpp"

namespace zelvantas::loadgen {

enum class Mode { measure, soak, overload };

struct MixEntry {
    const Operation* operation;
    unsigned weight;
};

struct Options {
    Mode mode = Mode::measure;
    unsigned clients = 64;
    std::chrono::seconds duration{10};       // each measurement
    std::chrono::seconds soak_duration{600};
    std::chrono::seconds sample_every{5};    // soak samples
    std::vector<MixEntry> mix;               // default_mix() unless --mix says otherwise
    data::Driver driver = data::Driver::SQLite;
    // A server of our own seals and stamps its invoices (against the node service stand-in).
    bool electronic_invoicing = true;
    // A server of our own keeps the consumption images in their rows (ConfiguracionGuardaImagenConsumo=2)
    // instead of in files.
    bool images_in_rows = false;
    // The mix measured once more while 70 card sales wait on a card gateway that never answers
    // (a server of our own).
    bool silent_gateway = false;
    // Unbilled consumptions made for each generated card (and as many movements of its customer)
    // before the measurement (a server of our own): how the road fares as they grow.
    unsigned history = 0;
    // A running server on this machine instead of one of our own (port 0: none).
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    pid_t pid = 0;  // the running server's process, for its memory and descriptors
};

// The hot operations of every subsystem: a card authorised and released, a load authorised and
// recorded by a network controller, a station's load, a coupon validated, a coupon issued,
// validated and burnt, a receipt invoice and a free invoice of coupons (sealed and stamped with
// electronic invoicing on), a card sale through the bank bridge.
std::vector<MixEntry> default_mix();

// The usage text, naming every operation the load generator can call.
std::string usage();

// Throws std::invalid_argument naming the argument at fault.
Options parse_options(const std::vector<std::string>& arguments);

}  // namespace zelvantas::loadgen
