#pragma once
// What became of a request to another service. A caller that moves money or has a document
// stamped must tell the three apart: only a request that never left can be taken as not done, and
// one that went out without an answer may have been acted on, so the same work must not go again
// until someone has found out (an unknown outcome).
namespace zelvantas::remoting {

enum class RequestOutcome {
    answered,             // it went out and the peer answered (an acceptance, a refusal, an error)
    not_sent,             // no byte of it left: the peer cannot have acted on it
    sent_without_answer,  // it went out and no answer that could be read came back
};

}  // namespace zelvantas::remoting
