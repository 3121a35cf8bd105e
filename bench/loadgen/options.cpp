/*
 * Turns the command line into an Options value and builds the help text that describes it.
 * parse_options walks the arguments once, handing numeric text to number and the operation list to
 * parse_mix, then fills in the default mix and checks the options against one another. What these
 * checks refuse is thrown as std::invalid_argument, so a caller gets either a complete Options or
 * an exception. usage takes the operation names and the default mix from the same tables that
 * parsing uses, so the help follows them when they change.
 */
#include "options.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <stdexcept>

namespace zelvantas::loadgen {

std::string usage() {
    // The names, wrapped under the option's text.
    std::string names, line;
    // Greedy wrapping: the 2 stands for the ", " before the next name. With 70 characters in the
    // line, a name of 5 gives 77, over 76, and starts a new line. A name too long for any line
    // still gets one to itself, because an empty line is never flushed.
    for (const Operation& operation : operations()) {
        if (!line.empty() && line.size() + 2 + operation.name.size() > 76) {
            names += line + ",\n                      ";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + std::string(operation.name);
    }
    // The loop flushes a line only when the next name overflows it, so the last one is still
    // pending here.
    names += line;
    std::string mix;
    for (const MixEntry& entry : default_mix())
        mix += (mix.empty() ? "" : ",") + std::string(entry.operation->name) + "=" + std::to_string(entry.weight);
    return "usage: loadgen [options]\n"
           "  --clients N         concurrent clients (default 64, at most 1000)\n"
           "  --seconds T         length of each measurement (default 10, at most 3600)\n"
           "  --mix OP=W,...      operations and their weights (default " + mix + "); operations:\n"
           "                      " + names + "\n"
           "  --driver D          SQLite (default) or PostgreSQL (needs ZELVANTAS_TEST_PG) for a server of our own\n"
           "  --electronic-invoicing on|off\n"
           "                      a server of our own seals its invoices and has them stamped by a node service\n"
           "                      stand-in (default on), or only stores them\n"
           "  --images-in-rows    a server of our own keeps the consumption images in the database, not in files\n"
           "  --silent-gateway    measure the mix also while 70 card sales wait on a card gateway that never\n"
           "                      answers, beside the quiet rounds (a server of our own)\n"
           "  --history N         make N unbilled consumptions of every generated card, and as many movements of\n"
           "                      its customer, before measuring (a server of our own; default 0, at most 10000)\n"
           "  --host H --port P   load a running server on this machine (a loopback address) instead\n"
           "  --pid PID           that server's process, to sample its memory and descriptors\n"
           "  --soak[=T]          load for T seconds (default 600) sampling the server's memory and descriptors\n"
           "  --sample T          seconds between soak samples (default 5)\n"
           "  --overload          2,000 slow connections, oversized and over-inflating bodies, a chunk-size\n"
           "                      line that never ends, endless reports, wrong sign-ins, a silent card gateway,\n"
           "                      announced bodies never sent, floods for one card and one station, silent\n"
           "                      connections from 18 addresses and bodies trickled from 17 at once; then\n"
           "                      random sign-ins from one and from 20 addresses and image uploads, each\n"
           "                      alone; five rounds in a row, with the server's RSS after each; Folio calls\n"
           "                      measured throughout\n";
}

// The weights add up to 38, of which the two invoice operations hold 2.
std::vector<MixEntry> default_mix() {
    // An invoice waits about a second for its stamp (the node connector polls once a second): the
    // invoices are few, so that the other operations still make most of the load.
    const std::pair<const char*, unsigned> entries[] = {
        {"AutorizaTarjeta", 8}, {"REDGuardaConsumo", 8}, {"GuardarConsumo", 8},     {"ObtenCuponValido", 4},
        {"QuemarCupon2", 4},    {"Bancaria4", 4},        {"FacturaRecibo", 1},       {"GeneraOtrasFacturas", 1},
    };
    std::vector<MixEntry> mix;
    // Each name in the table has to be one that find_operation knows: the pointer is stored
    // untested, and usage() reads the name through it.
    for (const auto& [name, weight] : entries) mix.push_back({find_operation(name), weight});
    return mix;
}

namespace {

// Accepts decimal text from low to high, both included. std::from_chars skips no blanks and takes
// no plus sign, and a value too large for T comes back as an error instead of wrapping.
template <class T>
T number(const std::string& option, std::string_view text, T low, T high) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text refuses trailing characters: "10s" parses as 10 but
    // stops at the "s". Empty text fails through ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw std::invalid_argument(option + " wants a whole number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", not \"" + std::string(text) + "\"");
    return value;
}

// Reads "A=3,B" as A with weight 3 and B with weight 1. An operation named twice keeps both
// entries, and a single comma at the end is harmless because the loop stops once the text is
// empty.
std::vector<MixEntry> parse_mix(std::string_view text) {
    std::vector<MixEntry> mix;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        // The last entry has no comma, and npos + 1 would wrap to 0: nothing would be removed and
        // the loop would never end.
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        const std::size_t eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        const Operation* operation = find_operation(name);
        if (!operation) throw std::invalid_argument("--mix: unknown operation \"" + std::string(name) + "\"");
        // Only a missing "=" means weight 1; "A=" passes empty text to number, which throws.
        const unsigned weight = eq == std::string_view::npos ? 1 : number<unsigned>("--mix", entry.substr(eq + 1), 1, 1000);
        mix.push_back({operation, weight});
    }
    // Reached with no entries only when the option's value is the empty string.
    if (mix.empty()) throw std::invalid_argument("--mix names no operation");
    return mix;
}

// The load stays on this machine.
bool is_loopback(const std::string& host) {
    // Compared as text, without resolving the name, so other host names are refused even if they
    // lead to this machine.
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // Only this spelling of the IPv6 loopback is accepted; the long form 0:0:0:0:0:0:0:1 is not.
    return host == "::1";
}

}  // namespace

// Options may come in any order, and a repeated one overrides the earlier value. --soak and
// --overload set the same mode, so the later of them wins.
Options parse_options(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Moves i onto the value so that the loop does not read it as an option next; arg still
        // refers to the option, which keeps error messages right. The next argument is taken
        // whatever it looks like: in "--clients --seconds", number gets "--seconds" and refuses
        // it.
        const auto value = [&]() -> const std::string& {
            if (i + 1 == arguments.size()) throw std::invalid_argument(arg + " wants a value");
            return arguments[++i];
        };
        if (arg == "--clients") options.clients = number<unsigned>(arg, value(), 1, 1000);
        else if (arg == "--seconds") options.duration = std::chrono::seconds(number<int>(arg, value(), 1, 3600));
        else if (arg == "--mix") options.mix = parse_mix(value());
        else if (arg == "--driver") options.driver = data::parse_driver(value());
        else if (arg == "--electronic-invoicing") {
            // The match is exact, so "ON" is refused too.
            const std::string& choice = value();
            if (choice != "on" && choice != "off")
                throw std::invalid_argument("--electronic-invoicing wants on or off, not \"" + choice + "\"");
            options.electronic_invoicing = choice == "on";
        }
        else if (arg == "--silent-gateway") options.silent_gateway = true;
        else if (arg == "--images-in-rows") options.images_in_rows = true;
        else if (arg == "--history") options.history = number<unsigned>(arg, value(), 0, 10000);
        else if (arg == "--host") options.host = value();
        else if (arg == "--port") options.port = number<unsigned short>(arg, value(), 1, 65535);
        else if (arg == "--pid") options.pid = number<pid_t>(arg, value(), 1, 1 << 30);
        else if (arg == "--soak") options.mode = Mode::soak;
        else if (arg.starts_with("--soak=")) {
            options.mode = Mode::soak;
            // The 7 is the length of "--soak=", so "--soak=600" leaves "600". The duration has to
            // be attached this way: in "--soak 600" the 600 would be read as an argument of its
            // own and refused as unknown.
            options.soak_duration = std::chrono::seconds(number<int>("--soak", std::string_view(arg).substr(7), 10, 86400));
        }
        else if (arg == "--sample") options.sample_every = std::chrono::seconds(number<int>(arg, value(), 1, 600));
        else if (arg == "--overload") options.mode = Mode::overload;
        else throw std::invalid_argument("unknown argument \"" + arg + "\"");
    }
    // parse_mix never returns an empty list, so an empty mix here means that --mix was not given.
    if (options.mix.empty()) options.mix = default_mix();
    if (!is_loopback(options.host))
        throw std::invalid_argument("--host must be a loopback address: the load stays on this machine");
    // These checks wait until the loop is over, so that --pid may come before --port. Zero can
    // mean "not given" for both, since number refuses anything below 1 for them.
    if (options.pid && !options.port) throw std::invalid_argument("--pid goes with --port");
    if (options.silent_gateway && (options.port || options.mode != Mode::measure))
        throw std::invalid_argument("--silent-gateway measures a server of our own");
    // Unlike --silent-gateway and --history, this option puts no condition on the mode, so it also
    // goes with --soak and --overload.
    if (options.images_in_rows && options.port) throw std::invalid_argument("--images-in-rows sets up a server of our own");
    // An explicit "--history 0" equals leaving the option out, and passes in any mode.
    if (options.history && (options.port || options.mode != Mode::measure))
        throw std::invalid_argument("--history measures a server of our own");
    return options;
}

}  // namespace zelvantas::loadgen
