// The GDB remote serial protocol's bytes, apart from any socket or core:
// the framing of packets ($payload#checksum, acknowledgements, the interrupt
// byte), the escapes of binary data, hexadecimal fields, and each request a
// debugger sends parsed into one plain value. Anything malformed parses to
// kMalformed (an error reply) and anything unknown to kUnknown (the empty
// reply that tells GDB the request is not supported).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::debug::rsp {

// The largest payload taken in; GDB is told it in qSupported (PacketSize).
constexpr std::size_t kMaxPayload = 16384;
// The largest memory read or write one request may ask for.
constexpr std::uint32_t kMaxMemoryLength = kMaxPayload / 2 - 32;

// What the framer found in the byte stream.
struct Frame {
  enum class Kind {
    kPacket,       // a whole packet with a good checksum: reply, after '+'
    kBadChecksum,  // a whole packet whose checksum is wrong: answer '-'
    kOversized,    // a packet longer than kMaxPayload, dropped whole: an error reply
    kInterrupt,    // the interrupt byte 0x03 outside a packet
    kAck,          // '+'
    kNack,         // '-': send the last packet again
  };
  Kind kind;
  std::string payload;  // kPacket: the payload as sent (escapes still in it)
};

// Splits a byte stream into frames; bytes between frames that mean nothing
// are skipped, as GDB's own stubs do.
class Framer {
 public:
  // Feeds bytes; complete frames are appended to `out`.
  void feed(std::string_view bytes, std::vector<Frame>& out);

 private:
  enum class State { kIdle, kPayload, kCheck1, kCheck2 };
  State state_ = State::kIdle;
  std::string payload_;
  bool oversized_ = false;
  std::uint8_t sum_ = 0, check_ = 0;
};

std::uint8_t checksum(std::string_view payload);
// "$payload#cs" with '$', '#', '}' and '*' escaped.
std::string frame(std::string_view payload);
// Undoes the '}' escapes of binary data; nullopt for a '}' at the very end.
std::optional<std::string> unescape(std::string_view data);

std::string hex_bytes(std::string_view bytes);
std::optional<std::string> bytes_from_hex(std::string_view hex);
// A register's value as GDB's target byte order (little-endian) shows it.
std::string hex_le32(std::uint32_t value);
std::optional<std::uint32_t> le32_from_hex(std::string_view hex);
// A plain hexadecimal number (as in addresses and lengths), at most 32 bits.
std::optional<std::uint32_t> parse_hex(std::string_view text);

// One request from the debugger.
struct Request {
  enum class Kind {
    kUnknown,          // anything this server does not support: the empty reply
    kMalformed,        // a known request with bad fields: an error reply
    kSupported,        // qSupported
    kHaltReason,       // ?
    kReadRegisters,    // g
    kWriteRegisters,   // G XX...
    kReadRegister,     // p N
    kWriteRegister,    // P N=XX
    kReadMemory,       // m ADDR,LENGTH
    kWriteMemory,      // M ADDR,LENGTH:XX...  and  X ADDR,LENGTH:BINARY
    kContinue,         // c [ADDR], vCont;c
    kStep,             // s [ADDR], vCont;s
    kReverseStep,      // bs
    kReverseContinue,  // bc
    kVContQuery,       // vCont?
    kInsertPoint,      // Z TYPE,ADDR,KIND
    kRemovePoint,      // z TYPE,ADDR,KIND
    kMonitor,          // qRcmd,HEX
    kDetach,           // D
    kKill,             // k, vKill
    kSetThread,        // H op THREAD
    kCurrentThread,    // qC
    kThreadInfoFirst,  // qfThreadInfo
    kThreadInfoNext,   // qsThreadInfo
    kAttached,         // qAttached
    kThreadAlive,      // T THREAD
    kStartNoAck,       // QStartNoAckMode
  };
  Kind kind = Kind::kUnknown;
  std::uint32_t address = 0;           // memory, Z/z, c/s with an address
  std::uint32_t length = 0;            // memory; Z/z: the kind (bytes)
  std::uint32_t number = 0;            // p/P: the register; Z/z: the type (0..4)
  std::uint32_t value = 0;             // P: the value
  bool has_address = false;            // c/s ADDR
  std::string data;                    // M/X/G: the bytes; qRcmd: the command
};

Request parse_request(std::string_view payload);

}  // namespace sim::debug::rsp
