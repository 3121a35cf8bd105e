#pragma once
// The transport of a client's calls: takes a whole request message and hands back the whole reply
// (a response or an error reply), for the caller to read.
#include <stop_token>
#include <string>

#include "platform/system/error.hpp"

namespace zelvantas::remoting {

// Raised by a channel when the reply arrived but cannot be read as a message (one that cannot be
// deciphered, for instance). Unlike a failed transport it counts as an answer: an asynchronous
// proxy stores it, and reading that answer raises this error.
class UnreadableReply : public Error {
public:
    using Error::Error;
};

class ClientChannel {
public:
    virtual ~ClientChannel() = default;
    // Sends `request`, waits for the reply and returns it. A failure of the transport throws; so
    // does a stop requested through `stop` before the reply is complete (the transfer is dropped),
    // which is how an asynchronous caller abandons a request.
    virtual std::string dispatch(const std::string& request, std::stop_token stop) = 0;
};

}  // namespace zelvantas::remoting
