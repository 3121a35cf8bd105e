#pragma once
// The address of the client whose call this thread runs: the endpoint sets it around each call it
// dispatches, and the call's context keeps it (CallContext::client_address) for what is shared
// out by caller, such as the sign-ins' places. Empty on a thread that runs no remote call.
#include <string>

namespace zelvantas::runtime {

class ClientAddressScope {
public:
    explicit ClientAddressScope(std::string address);
    ~ClientAddressScope();
    ClientAddressScope(const ClientAddressScope&) = delete;
    ClientAddressScope& operator=(const ClientAddressScope&) = delete;

private:
    std::string previous_;
};

const std::string& current_client_address();

}  // namespace zelvantas::runtime
