#pragma once
// The server as the operations fuzzer runs it: both services behind the message dispatcher, in
// this process, on a SQLite database holding the fleet fixture, with the clock at the fixture's
// "today". Every sibling service (TRAXO, the node, the mail service, the bank bridge, the card
// gateway, the airtime service) is pointed at a loopback port where nothing listens, so each call
// to one fails at once; waits for an answer run in virtual time.
//
// Each input begins on a fresh copy of the seeded database and an emptied home folder, so that
// one input's writes never change the next one's outcome.
#include <memory>
#include <string>

#include "platform/remoting/http_server.hpp"
#include "service_catalogue.hpp"
#include "value_maker.hpp"

namespace zelvantas::fuzzing {

class InProcessServer {
public:
    InProcessServer();
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    const ServiceCatalogue& catalogue() const;
    const FixtureValues& fixture() const;

    // Puts the database and the home folder back as they were after start.
    void restore();
    // The reply to one request body, as the endpoint would send it.
    remoting::HttpResponse dispatch(const std::string& body);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zelvantas::fuzzing
