/*
 * Checks how the end of a request body is found: first which transfer codings are refused beside
 * or without a length, then how ChunkedBodyReader decodes a chunked body. The reader keeps its
 * state between reads, so the helper feeds it one wire text in pieces of a chosen size and gathers
 * data, end and fault into an Outcome. Accepted bodies must give the same data however they are
 * cut, and malformed or oversized ones must stop with the right fault.
 */
#include "platform/remoting/request_framing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelvantas::remoting {
namespace {

TEST(FramingRefusal, TakesPlainChunkedOnlyAndNeverBesideALength) {
    // Each element of codings stands for one header field, and several fields count as one joined
    // list. Status 0 means no refusal. When chunked comes last, once, after another coding, the
    // end can be found but the coding is not supported, hence 501; the other refusals are 400.
    const struct {
        std::vector<std::string_view> codings;
        bool length;
        unsigned status;
    } cases[] = {
        {{}, false, 0},
        {{}, true, 0},
        {{"chunked"}, false, 0},
        {{"Chunked "}, false, 0},
        {{" , chunked"}, false, 0},             // empty list elements are allowed
        {{"chunked"}, true, 400},                // which length holds cannot be told
        {{"gzip"}, true, 400},
        {{"gzip"}, false, 400},                  // the body's end cannot be told
        {{"chunked, gzip"}, false, 400},
        {{"chunked", "chunked"}, false, 400},    // chunked twice
        {{""}, false, 400},
        {{"gzip, chunked"}, false, 501},
        {{"gzip", "chunked"}, false, 501},
        {{"deflate;level=1, chunked"}, false, 501},
        {{"identity, chunked"}, false, 501},
    };
    for (const auto& c : cases) {
        std::string shown;
        // The brackets keep an empty field, shown as [], apart from no field at all in a failure
        // message.
        for (auto coding : c.codings) shown += "[" + std::string(coding) + "]";
        EXPECT_EQ(framing_refusal(c.codings, c.length), c.status) << shown << (c.length ? " with a length" : "");
    }
}

struct Outcome {
    std::string data;
    bool done = false;
    ChunkedBodyReader::Fault fault = ChunkedBodyReader::Fault::none;
    std::size_t unread = 0;  // bytes after the body's end
};

// Reads `wire` in pieces of `piece` bytes, as the server does with what each read brings.
Outcome read_chunked(std::string wire, std::size_t piece, std::size_t max_body = 1000) {
    ChunkedBodyReader reader(max_body);
    Outcome outcome;
    for (std::size_t at = 0; at < wire.size() && !reader.done() && reader.fault() == ChunkedBodyReader::Fault::none;) {
        std::string bytes = wire.substr(at, piece);
        // The whole piece counts as consumed before it is read, so unread covers just the pieces
        // never handed over. Bytes behind the body's end within the last piece are not in it.
        at += bytes.size();
        // read() decodes in place and returns how many data bytes now stand at the front of the
        // buffer; framing bytes are dropped. A piece holding framing alone adds nothing.
        outcome.data.append(bytes.data(), reader.read(bytes.data(), bytes.size()));
        if (reader.done()) outcome.unread = wire.size() - at;
    }
    outcome.done = reader.done();
    outcome.fault = reader.fault();
    return outcome;
}

TEST(ChunkedBodyReader, ReadsTheDataWhateverPiecesItArrivesIn) {
    const struct {
        const char* name;
        std::string wire;
        std::string data;
    } cases[] = {
        {"chunks", "5\r\nhello\r\n1\r\n \r\nA\r\n0123456789\r\n0\r\n\r\n", "hello 0123456789"},
        {"empty body", "0\r\n\r\n", ""},
        {"extensions and blanks", "5 ;name=value;flag\r\nhello\r\n000 ; last\r\n\r\n", "hello"},
        {"quoted extension", "3;x=\"a b\"\r\nabc\r\n0\r\n\r\n", "abc"},
        {"trailer fields", "2\r\nok\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "ok"},
        {"data holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"},
    };
    for (const auto& c : cases)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.wire.size()}) {
            // Pieces of one byte split each CR LF and each size line, while the largest piece
            // holds the entire body. The start of another request follows, so a reader that ran
            // past the end would show it in the data.
            const Outcome outcome = read_chunked(c.wire + "POST /next", piece);
            EXPECT_TRUE(outcome.done) << c.name << ", pieces of " << piece;
            EXPECT_EQ(outcome.data, c.data) << c.name << ", pieces of " << piece;
            EXPECT_EQ(outcome.fault, ChunkedBodyReader::Fault::none) << c.name;
        }
    // What follows the body is left unread.
    EXPECT_EQ(read_chunked("0\r\n\r\nPOST /next", 100).unread, 0u);
    // The wire is 15 bytes: the first piece of 5 is exactly the body, which leaves 10. Above, one
    // piece took everything, which leaves 0.
    EXPECT_EQ(read_chunked("0\r\n\r\nPOST /next", 5).unread, 10u);
}

TEST(ChunkedBodyReader, RefusesMalformedFramingAndBodiesOverTheLimit) {
    using Fault = ChunkedBodyReader::Fault;
    // Zeros are valid hex digits and keep the size at 0, so only the bound on the line's length
    // can stop them. The bound includes the CR LF, as the last check of this test shows: 2 +
    // (bound - 4) + 2.
    const std::string line(ChunkedBodyReader::kMaxFramingLine, '0');
    const struct {
        const char* name;
        std::string wire;
        Fault fault;
    } cases[] = {
        {"no size", "\r\nabc\r\n0\r\n\r\n", Fault::malformed},
        {"not hex", "g\r\n", Fault::malformed},
        {"sign", "-1\r\n", Fault::malformed},
        {"junk after the size", "5x\r\nhello\r\n", Fault::malformed},
        {"bare LF after the size", "5\nhello\r\n0\r\n\r\n", Fault::malformed},
        {"control in an extension", std::string("5;a\0b\r\n", 7), Fault::malformed},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", Fault::malformed},
        {"bare LF after the data", "2\r\nab\n0\r\n\r\n", Fault::malformed},
        {"bare LF in the trailer", "0\r\nX: 1\n\r\n", Fault::malformed},
        {"endless zeros", line + "1\r\n", Fault::malformed},
        {"endless extension", "1;" + line, Fault::malformed},
        {"endless trailer line", "0\r\nX: " + line, Fault::malformed},
        {"one chunk over the limit", "3e9\r\n", Fault::too_large},
        {"chunks over the limit together", "1f4\r\n" + std::string(500, 'x') + "\r\n1f5\r\n", Fault::too_large},
        {"size past 64 bits", "fffffffffffffffff\r\n", Fault::too_large},
    };
    for (const auto& c : cases) {
        // The limit is the default 1000. 3e9 is 1001, and 1f4 + 1f5 is 500 + 501 = 1001, so both
        // pass it by one, and the fault must come from the size line, before any of the excess
        // data arrives. Pieces of 7 bytes make the reader carry its line count from one read to
        // the next.
        const Outcome outcome = read_chunked(c.wire, 7);
        EXPECT_EQ(outcome.fault, c.fault) << c.name;
        EXPECT_FALSE(outcome.done) << c.name;
    }
    // A line of just the bound is still read.
    EXPECT_TRUE(read_chunked("0;" + std::string(ChunkedBodyReader::kMaxFramingLine - 4, 'e') + "\r\n\r\n", 64).done);
}

}  // namespace
}  // namespace zelvantas::remoting
