#include "target.hpp"

#include <stdexcept>

namespace zelvantas::loadgen {

Target open_target(const Options& options) {
    Target target;
    target.host = options.host;
    if (options.port) {
        target.port = options.port;
        target.pid = options.pid;
        target.description = "running server at " + options.host + ":" + std::to_string(options.port);
        if (!wait_for_probe(target.host, target.port, 5))
            throw std::runtime_error("no server answers the probe at " + options.host + ":" + std::to_string(options.port));
        return target;
    }
    target.host = "127.0.0.1";
    target.own = std::make_unique<ServerProcess>(SERVERZELVANTAS_EXE, options.driver, options.electronic_invoicing,
                                                 options.images_in_rows);
    target.port = target.own->port();
    target.pid = target.own->pid();
    target.database = target.own->database();
    target.description = "serverzelvantas (pid " + std::to_string(target.pid) + ") on 127.0.0.1:" +
                         std::to_string(target.port) + ", " + std::string(data::driver_name(options.driver)) +
                         (options.electronic_invoicing ? ", electronic invoicing on (node service stand-in)"
                                                       : ", electronic invoicing off") +
                         (options.images_in_rows ? ", images in their rows" : "");
    return target;
}

ServerProcess::Ending Target::finish() {
    if (own) return own->stop();
    const bool answers = wait_for_probe(host, port, 5);
    return {answers, answers ? "still answers the probe" : "no longer answers the probe"};
}

}  // namespace zelvantas::loadgen
