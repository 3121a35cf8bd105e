/*
 * Decides from the header values whether a body's framing can be read, then strips chunked framing
 * from the body as its bytes arrive. The reader carries its state from one call to the next, so a
 * chunk or a framing line may be split between buffers at any byte. Its read moves runs of data
 * itself and hands each other byte to frame, which advances the state machine or ends it through
 * fail. Once done or failed, it takes no more bytes.
 */
#include "platform/remoting/request_framing.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/system/text.hpp"

namespace zelvantas::remoting {

namespace {

// A transfer coding's name, without its parameters and blanks.
std::string_view coding_name(std::string_view coding) { return text::trim(coding.substr(0, coding.find(';'))); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Control characters other than the tab never belong in a framing line.
bool is_control(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

}  // namespace

unsigned framing_refusal(const std::vector<std::string_view>& transfer_codings, bool has_content_length) {
    if (transfer_codings.empty()) return 0;
    if (has_content_length) return 400;
    std::vector<std::string_view> codings;
    for (std::string_view field : transfer_codings) {
        while (!field.empty()) {
            const std::size_t comma = field.find(',');
            const std::string_view name = coding_name(field.substr(0, comma));
            if (!name.empty()) codings.push_back(name);
            field = comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
        }
    }
    const auto is_chunked = [](std::string_view name) { return text::iequals(name, "chunked"); };
    // "chunked, gzip" and "chunked, chunked" give 400 here, while "gzip, chunked" passes and gives
    // 501 below. Fields holding only commas and blanks leave the list empty, which is tested first
    // because back() needs an element.
    if (codings.empty() || !is_chunked(codings.back()) ||
        std::count_if(codings.begin(), codings.end(), is_chunked) > 1)
        return 400;
    return codings.size() > 1 ? 501 : 0;
}

std::size_t ChunkedBodyReader::read(char* bytes, std::size_t size) {
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < size && state_ != State::done && state_ != State::failed) {
        if (state_ == State::data) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, size - at));
            // The ranges can overlap: with "5\r\nhello" in one buffer, five bytes move down by
            // three.
            std::memmove(bytes + kept, bytes + at, n);
            kept += n;
            at += n;
            data_left_ -= n;
            if (data_left_ == 0) state_ = State::data_cr;
        } else if (!frame(bytes[at++])) {
            break;
        }
    }
    return kept;
}

bool ChunkedBodyReader::fail(Fault fault) {
    fault_ = fault;
    state_ = State::failed;
    return false;
}

bool ChunkedBodyReader::frame(char c) {
    // The count includes the line's CR and LF but no chunk data, and restarts at each line feed.
    if (++line_ > kMaxFramingLine) return fail(Fault::malformed);
    switch (state_) {
    case State::size_first:
    case State::size:
        if (const int digit = hex_digit(c); digit >= 0) {
            if (state_ == State::size_first) chunk_size_ = 0;
            // Tested before multiplying, since a larger value would lose its top bits when the
            // next digit is added.
            if (chunk_size_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) return fail(Fault::too_large);
            chunk_size_ = chunk_size_ * 16 + std::uint64_t(digit);
            // The announced total never exceeds the limit, so the subtraction cannot wrap. With a
            // limit of 100 and 90 announced, size "a" passes and "b" is refused before its data is
            // read.
            if (chunk_size_ > max_body_ - total_) return fail(Fault::too_large);
            state_ = State::size;
            return true;
        }
        if (state_ == State::size_first) return fail(Fault::malformed);
        // At least one digit was read, so this byte ends the size and is judged as what follows
        // it.
        [[fallthrough]];
    case State::size_space:
        if (c == ' ' || c == '\t') state_ = State::size_space;
        else if (c == ';') state_ = State::extension;
        else if (c == '\r') state_ = State::size_lf;
        else return fail(Fault::malformed);
        return true;
    case State::extension:
        if (c == '\r') state_ = State::size_lf;
        else if (is_control(c)) return fail(Fault::malformed);
        return true;
    case State::size_lf:
        if (c != '\n') return fail(Fault::malformed);
        line_ = 0;
        total_ += chunk_size_;
        data_left_ = chunk_size_;
        state_ = chunk_size_ == 0 ? State::trailer_start : State::data;
        return true;
    case State::data_cr:
        if (c != '\r') return fail(Fault::malformed);
        state_ = State::data_lf;
        return true;
    case State::data_lf:
        if (c != '\n') return fail(Fault::malformed);
        line_ = 0;
        state_ = State::size_first;
        return true;
    case State::trailer_start:
    case State::trailer:
        // A CR at the start of a line means an empty line, which ends the body; after other bytes
        // it ends one trailer, and another may follow.
        if (c == '\r') state_ = state_ == State::trailer_start ? State::last_lf : State::trailer_lf;
        else if (is_control(c)) return fail(Fault::malformed);
        else state_ = State::trailer;
        return true;
    case State::trailer_lf:
        if (c != '\n') return fail(Fault::malformed);
        line_ = 0;
        state_ = State::trailer_start;
        return true;
    case State::last_lf:
        if (c != '\n') return fail(Fault::malformed);
        state_ = State::done;
        return true;
    case State::data:
    case State::done:
    case State::failed:
        break;
    }
    return false;
}

}  // namespace zelvantas::remoting
