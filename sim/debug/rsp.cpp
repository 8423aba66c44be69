/*
 * Turns the bytes a debugger sends into requests and builds the packets that go back. Framer::feed
 * cuts the stream into frames, and a kPacket payload is in the form parse_request takes: it picks
 * a parser by the first character and returns a Request that owns its data. The hex and escape
 * helpers serve both directions. Only the Framer keeps state between calls; the other functions
 * depend on their arguments alone.
 */
#include "sim/debug/rsp.h"

#include <charconv>

namespace sim::debug::rsp {
namespace {

// Takes both cases; -1 marks any other character, so callers must test for it before shifting or
// combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

// substr cuts at the end of `text`, so a text shorter than the prefix compares unequal instead of
// being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Splits "A<sep>B" at the first `sep`; false when there is none.
bool split(std::string_view text, char sep, std::string_view& a, std::string_view& b) {
  // Stopping at the first separator matters for X, whose binary data may hold ':' bytes of its
  // own; they stay in `b`. On false, `a` and `b` are left as they were.
  std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return false;
  a = text.substr(0, at), b = text.substr(at + 1);
  return true;
}

Request of(Request::Kind kind) {
  Request r;
  r.kind = kind;
  return r;
}
Request malformed() { return of(Request::Kind::kMalformed); }

// "ADDR,LENGTH" of m, M and X.
bool parse_range(std::string_view text, Request& r) {
  std::string_view a, n;
  if (!split(text, ',', a, n)) return false;
  std::optional<std::uint32_t> address = parse_hex(a), length = parse_hex(n);
  // The cap is 16384 / 2 - 32 = 8160 bytes, which as hex is 16320 digits and still fits in
  // kMaxPayload. `r` is written only after every check has passed.
  if (!address || !length || *length > kMaxMemoryLength) return false;
  r.address = *address, r.length = *length;
  return true;
}

// The stated length counts decoded bytes, so the data is unhexed or unescaped first and then
// compared. "100,2:abcd" after an M gives address 0x100 and the two bytes AB CD; "100,3:abcd" is
// malformed.
Request parse_memory_write(std::string_view body, bool binary) {
  Request r = of(Request::Kind::kWriteMemory);
  std::string_view range, data;
  if (!split(body, ':', range, data) || !parse_range(range, r)) return malformed();
  std::optional<std::string> bytes = binary ? unescape(data) : bytes_from_hex(data);
  if (!bytes || bytes->size() != r.length) return malformed();
  r.data = std::move(*bytes);
  return r;
}

// "TYPE,ADDR,KIND" of Z and z (conditions after ';' are not supported).
Request parse_point(std::string_view body, Request::Kind kind) {
  Request r = of(kind);
  std::string_view type, rest, address, size;
  if (!split(body, ',', type, rest) || !split(rest, ',', address, size)) return malformed();
  // Tested before parse_hex, which would refuse the ';' and turn an unsupported request into a
  // malformed one.
  if (size.find(';') != std::string_view::npos) return of(Request::Kind::kUnknown);
  std::optional<std::uint32_t> t = parse_hex(type), a = parse_hex(address), k = parse_hex(size);
  if (!t || !a || !k || *t > 4) return malformed();
  r.number = *t, r.address = *a, r.length = *k;
  return r;
}

// c [ADDR] and s [ADDR].
Request parse_resume(std::string_view body, Request::Kind kind) {
  Request r = of(kind);
  // No address is a valid request: has_address stays false, which tells it apart from an explicit
  // address of 0.
  if (body.empty()) return r;
  std::optional<std::uint32_t> a = parse_hex(body);
  if (!a) return malformed();
  r.address = *a, r.has_address = true;
  return r;
}

// vCont;ACTION[:THREAD][;ACTION...]: the one thread's action is the first.
Request parse_vcont(std::string_view body) {
  if (body == "?") return of(Request::Kind::kVContQuery);
  // The empty test comes first because body[0] may not be read on an empty view; a lone ';' names
  // no action.
  if (body.empty() || body[0] != ';' || body.size() < 2) return malformed();
  switch (body[1]) {
    // C and S carry a signal number, which the Request does not keep.
    case 'c': case 'C': return of(Request::Kind::kContinue);
    case 's': case 'S': return of(Request::Kind::kStep);
    default: return of(Request::Kind::kUnknown);
  }
}

Request parse_query(std::string_view p) {
  // Matched by prefix because a feature list may follow the name.
  if (starts_with(p, "qSupported")) return of(Request::Kind::kSupported);
  if (starts_with(p, "qRcmd,")) {
    std::optional<std::string> command = bytes_from_hex(p.substr(6));
    if (!command) return malformed();
    Request r = of(Request::Kind::kMonitor);
    r.data = std::move(*command);
    return r;
  }
  if (p == "qC") return of(Request::Kind::kCurrentThread);
  if (p == "qfThreadInfo") return of(Request::Kind::kThreadInfoFirst);
  if (p == "qsThreadInfo") return of(Request::Kind::kThreadInfoNext);
  if (starts_with(p, "qAttached")) return of(Request::Kind::kAttached);
  if (p == "QStartNoAckMode") return of(Request::Kind::kStartNoAck);
  // A default Request has kind kUnknown.
  return {};
}

}  // namespace

// A state machine over single bytes: a packet may be split over several calls, and one call may
// append several frames. Frames come out in the order their last bytes came in.
void Framer::feed(std::string_view bytes, std::vector<Frame>& out) {
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kIdle:
        if (c == '$') {
          // Everything gathered for the last packet is reset here, or its sum and oversized mark
          // would carry over into this one.
          state_ = State::kPayload, payload_.clear(), oversized_ = false, sum_ = 0;
        } else if (byte == 0x03) {
          out.push_back({Frame::Kind::kInterrupt, {}});
        } else if (c == '+') {
          out.push_back({Frame::Kind::kAck, {}});
        } else if (c == '-') {
          out.push_back({Frame::Kind::kNack, {}});
        }
        break;
      case State::kPayload:
        // An unescaped '#' ends the payload wherever it stands, so a sender has to escape one
        // inside binary data. A 0x03 in this state is plain data, not an interrupt.
        if (c == '#') {
          state_ = State::kCheck1;
        } else if (c == '$') {  // a new packet before this one ended: this one is lost
          // The state stays kPayload, and no frame is reported for the packet that was cut off.
          payload_.clear(), oversized_ = false, sum_ = 0;
        } else {
          // The sum covers the bytes as sent, escapes included, and keeps running after the
          // payload has reached its limit, so an oversized packet still has its checksum verified.
          sum_ = static_cast<std::uint8_t>(sum_ + byte);
          if (payload_.size() < kMaxPayload) payload_ += c;
          else oversized_ = true;
        }
        break;
      case State::kCheck1:
      case State::kCheck2: {
        int digit = hex_digit(c);
        if (digit < 0) {  // not a checksum: the packet is damaged
          state_ = State::kIdle;
          out.push_back({Frame::Kind::kBadChecksum, {}});
          break;
        }
        if (state_ == State::kCheck1) {
          // The high digit comes first: "9a" gives 0x90 here and 0x9A after the next digit.
          check_ = static_cast<std::uint8_t>(digit << 4);
          state_ = State::kCheck2;
          break;
        }
        check_ = static_cast<std::uint8_t>(check_ | digit);
        state_ = State::kIdle;
        // The checksum is judged before the size, so a damaged packet counts as damaged whatever
        // its length.
        if (check_ != sum_) out.push_back({Frame::Kind::kBadChecksum, {}});
        else if (oversized_) out.push_back({Frame::Kind::kOversized, {}});
        else out.push_back({Frame::Kind::kPacket, std::move(payload_)});
        // A moved-from string has an unspecified value, so it is cleared explicitly.
        payload_.clear();
        break;
      }
    }
  }
}

std::uint8_t checksum(std::string_view payload) {
  std::uint8_t sum = 0;
  // The cast to an unsigned byte keeps bytes above 0x7F from being added as negative numbers; the
  // sum wraps at 256. "OK" gives 0x4F + 0x4B = 0x9A.
  for (char c : payload) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  return sum;
}

// Escapes first and sums afterwards, since the receiver sums the bytes as sent. "OK" becomes
// "$OK#9a"; a '#' (0x23) in the payload goes out as '}' and 0x03.
std::string frame(std::string_view payload) {
  std::string body;
  body.reserve(payload.size() + 4);
  for (char c : payload) {
    if (c == '$' || c == '#' || c == '}' || c == '*') body += '}', body += static_cast<char>(c ^ 0x20);
    else body += c;
  }
  std::uint8_t sum = checksum(body);
  return "$" + body + "#" + kDigits[sum >> 4] + kDigits[sum & 15];
}

std::optional<std::string> unescape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '}') {
      out += data[i];
      continue;
    }
    // Steps onto the escaped byte, and must check for the end before reading it.
    if (++i == data.size()) return std::nullopt;
    out += static_cast<char>(data[i] ^ 0x20);
  }
  return out;
}

std::string hex_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Without the unsigned cast a byte above 0x7F could be negative and index before kDigits.
    auto b = static_cast<std::uint8_t>(c);
    out += kDigits[b >> 4], out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> bytes_from_hex(std::string_view hex) {
  // An odd count leaves half a byte. An empty text passes and gives an empty string, not nullopt.
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// Lowest byte first: 0x12345678 becomes "78563412".
std::string hex_le32(std::uint32_t value) {
  std::string bytes;
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>(value >> (8 * k));
  return hex_bytes(bytes);
}

std::optional<std::uint32_t> le32_from_hex(std::string_view hex) {
  // Exactly eight digits, which also guarantees the four bytes the loop below indexes.
  if (hex.size() != 8) return std::nullopt;
  std::optional<std::string> bytes = bytes_from_hex(hex);
  if (!bytes) return std::nullopt;
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<std::uint8_t>((*bytes)[k]);
  return value;
}

std::optional<std::uint32_t> parse_hex(std::string_view text) {
  // Eight digits are at most 32 bits, so the value cannot overflow; longer texts are refused even
  // if they only add leading zeros.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is no digit, so the end must be checked too:
  // "10z" would otherwise pass as 0x10, and "0x10" as 0.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Request parse_request(std::string_view p) {
  if (p.empty()) return {};
  std::string_view body = p.substr(1);
  switch (p[0]) {
    case '?': return of(Request::Kind::kHaltReason);
    case 'g': return p.size() == 1 ? of(Request::Kind::kReadRegisters) : Request();
    case 'G': {
      std::optional<std::string> bytes = bytes_from_hex(body);
      // The data must be whole 32-bit registers, four bytes each.
      if (!bytes || bytes->size() % 4) return malformed();
      Request r = of(Request::Kind::kWriteRegisters);
      r.data = std::move(*bytes);
      return r;
    }
    case 'p': {
      std::optional<std::uint32_t> n = parse_hex(body);
      if (!n) return malformed();
      Request r = of(Request::Kind::kReadRegister);
      r.number = *n;
      return r;
    }
    case 'P': {
      std::string_view n, v;
      if (!split(body, '=', n, v)) return malformed();
      // The two fields differ in byte order: the number is plain hex, the value is in target
      // order. "1d=78563412" is register 29 with value 0x12345678.
      std::optional<std::uint32_t> number = parse_hex(n), value = le32_from_hex(v);
      if (!number || !value) return malformed();
      Request r = of(Request::Kind::kWriteRegister);
      r.number = *number, r.value = *value;
      return r;
    }
    case 'm': {
      Request r = of(Request::Kind::kReadMemory);
      return parse_range(body, r) ? r : malformed();
    }
    case 'M': return parse_memory_write(body, false);
    case 'X': return parse_memory_write(body, true);
    case 'c': return parse_resume(body, Request::Kind::kContinue);
    case 's': return parse_resume(body, Request::Kind::kStep);
    case 'Z': return parse_point(body, Request::Kind::kInsertPoint);
    case 'z': return parse_point(body, Request::Kind::kRemovePoint);
    case 'b':
      if (body == "s") return of(Request::Kind::kReverseStep);
      if (body == "c") return of(Request::Kind::kReverseContinue);
      return Request();
    case 'D': return of(Request::Kind::kDetach);
    case 'k': return of(Request::Kind::kKill);
    case 'H': return body.empty() ? malformed() : of(Request::Kind::kSetThread);
    case 'T': return of(Request::Kind::kThreadAlive);
    case 'q': case 'Q': return parse_query(p);
    case 'v':
      // Dropping five characters leaves the '?' or the ';' that parse_vcont looks for first.
      if (starts_with(p, "vCont")) return parse_vcont(p.substr(5));
      if (p == "vKill" || starts_with(p, "vKill;")) return of(Request::Kind::kKill);
      return Request();
  }
  return Request();
}

}  // namespace sim::debug::rsp
