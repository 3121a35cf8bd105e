/*
 * Sizes the pools of places that limit heavy work, and puts together the environment a server
 * starts with. The pools' makers serve as default member initializers of ServerEnvironment, so
 * make_environment fills in only what depends on the module or the home folder. most_waiting_calls
 * adds up the bounds of an environment as it stands, so it has to run after any change to them.
 */
#include "runtime/server_environment.hpp"

#include <cstdio>

namespace zelvantas::runtime {

void report_on_stderr(const std::string& line) noexcept { std::fprintf(stderr, "%s\n", line.c_str()); }

namespace {

// One place per `cores_per_place` cores (at least `least` places), and `kept_for_quiet` more, with a
// line of `line` callers shared by client address, each waiting at most 5 s.
std::shared_ptr<WorkPlaces> places_by_address(int cores_per_place, int least, int line, int kept_for_quiet = 0) {
    // The division rounds down, and hardware_concurrency may return 0 when the count is unknown;
    // `least` covers both. At 4 cores per place, 16 cores give 4 places and 2 cores give `least`.
    const int places = std::max(least, int(std::thread::hardware_concurrency()) / cores_per_place);
    return std::make_shared<WorkPlaces>(places, line, std::chrono::seconds(5), WorkPlaces::Line::shared_by_key,
                                        kept_for_quiet);
}

}  // namespace

std::shared_ptr<WorkPlaces> make_password_checks() { return places_by_address(2, 1, 16, 1); }

std::shared_ptr<WorkPlaces> make_image_checks() { return places_by_address(4, 1, 32); }

std::shared_ptr<WorkPlaces> make_images_in_rows() {
    return std::make_shared<WorkPlaces>(1, 32, std::chrono::seconds(10));
}

std::shared_ptr<WorkPlaces> make_large_body_places() { return places_by_address(4, 2, 32); }

// waiting_calls_connections is left out: its calls already count under the outside service whose
// place they hold, and its line of the largest int would overflow the sum.
std::size_t most_waiting_calls(const ServerEnvironment& environment) {
    int most = environment.password_checks->max_waiting() + environment.image_checks->max_waiting() +
               environment.images_in_rows->max_waiting() + environment.large_bodies->max_waiting() +
               environment.outside_statements->max_waiting();
    // A bound of 0 means unbounded and adds nothing to the total.
    for (const SiblingEndpoint* sibling : {&environment.siblings.traxo, &environment.siblings.node})
        most += sibling->max_waiting;
    const PaymentServices& payments = environment.payment_services;
    for (const WaitingBound* bound : {&payments.card_gateway, &payments.airtime, &payments.bank_bridge})
        most += bound->max_waiting;
    return std::size_t(most);
}

ServerEnvironment make_environment(TServerDataModule module, const std::string& home_folder) {
    ServerEnvironment environment;
    environment.configuration = std::make_shared<const Configuration>(Configuration::file_in(home_folder));
    environment.clock = std::make_shared<const SystemClock>();
    // The "system folder" of the daily debug logs is the home folder.
    environment.logs = std::make_shared<const LogWriter>("", home_folder, module.DebugSerialLog, environment.clock);
    // Moved only after the logs have taken DebugSerialLog from it.
    environment.module = std::move(module);
    environment.mail = std::make_shared<MailInfoPool>(nullptr);
    return environment;
}

}  // namespace zelvantas::runtime
