#pragma once
// The transport of a client's calls: takes a whole request message and hands back the whole reply
// (a response or an error reply), for the caller to read.
#include <string>

namespace zelvantas::remoting {

class ClientChannel {
public:
    virtual ~ClientChannel() = default;
    // Sends `request`, waits for the reply and returns it. A failure of the transport throws.
    virtual std::string dispatch(const std::string& request) = 0;
};

}  // namespace zelvantas::remoting
