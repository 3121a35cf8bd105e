// The load generator: throughput and latency of the server's operations beside the cost of HTTP
// alone and of the database alone, a soak run that watches the server's memory, and an overload
// check. Usage: loadgen --help.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "server/server.hpp"
#include "target.hpp"

using namespace zelvantas::loadgen;

int main(int argc, char** argv) {
    Options options;
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
            std::cout << usage();
            return 0;
        }
        options = parse_options(arguments);
    } catch (const std::exception& e) {
        std::cerr << "loadgen: " << e.what() << "\n" << usage();
        return 2;
    }
    // The server's SQLite file in memory, as the PostgreSQL test cluster does not flush either:
    // the figures show the software rather than the disk.
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    raise_descriptor_limit();
    zelvantas::server::register_service_definition();
    try {
        Target target = open_target(options);
        switch (options.mode) {
        case Mode::measure: return run_measure(options, target);
        case Mode::soak: return run_soak(options, target);
        case Mode::overload: return run_overload(options, target);
        }
    } catch (const std::exception& e) {
        std::cerr << "loadgen: " << e.what() << "\n";
    }
    return 1;
}
