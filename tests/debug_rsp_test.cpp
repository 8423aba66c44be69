// The remote protocol's framing and request parsing, apart from any socket:
// the frames a byte stream splits into, the replies' escapes, and a table of
// requests with what each parses to, malformed and unknown ones included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sim/debug/rsp.h"

namespace {

using namespace sim::debug::rsp;
using Kind = Request::Kind;

// Runs a byte stream through one Framer in pieces of chunk bytes, so a packet cut between two
// feeds has to be held over from one to the next. A chunk of 0 feeds the whole stream at once.
std::vector<Frame> frames_of(const std::string& bytes, std::size_t chunk = 0) {
  Framer framer;
  std::vector<Frame> out;
  if (chunk == 0) chunk = bytes.size() ? bytes.size() : 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) framer.feed(std::string_view(bytes).substr(at, chunk), out);
  return out;
}

TEST(RspFramer, SplitsPacketsAcksAndInterruptsWhateverTheChunks) {
  // The letters of junk lie outside a packet and give no frame, which leaves six. A checksum is
  // the payload's byte sum modulo 256: for m0,4 it is 6d + 30 + 2c + 34 = fd.
  const std::string stream = "+$g#67\x03-junk$m0,4#fd+";
  for (std::size_t chunk : {0u, 1u, 3u}) {
    std::vector<Frame> f = frames_of(stream, chunk);
    ASSERT_EQ(f.size(), 6u) << "chunk " << chunk;
    EXPECT_EQ(f[0].kind, Frame::Kind::kAck);
    EXPECT_EQ(f[1].kind, Frame::Kind::kPacket);
    EXPECT_EQ(f[1].payload, "g");
    EXPECT_EQ(f[2].kind, Frame::Kind::kInterrupt);
    EXPECT_EQ(f[3].kind, Frame::Kind::kNack);
    EXPECT_EQ(f[4].payload, "m0,4");
    EXPECT_EQ(f[5].kind, Frame::Kind::kAck);
  }
}

TEST(RspFramer, DamagedAndOversizedPacketsAreReportedNotPassedOn) {
  // The byte sum of g is 67, so 00 is a mismatch; zz is no hex number at all.
  EXPECT_EQ(frames_of("$g#00").at(0).kind, Frame::Kind::kBadChecksum);
  EXPECT_EQ(frames_of("$g#zz").at(0).kind, Frame::Kind::kBadChecksum);
  // A '$' inside a packet starts it again: only the second is whole.
  std::vector<Frame> restarted = frames_of("$m0$g#67");
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_EQ(restarted[0].payload, "g");
  // One byte over the limit, in a frame whose checksum is right, so only the length can get it
  // refused.
  std::string big(kMaxPayload + 1, 'a');
  std::vector<Frame> f = frames_of(frame(big) + frame("?"));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].kind, Frame::Kind::kOversized);
  EXPECT_TRUE(f[0].payload.empty());
  EXPECT_EQ(f[1].payload, "?");  // the stream goes on after it
}

TEST(RspFrame, EscapesWhatWouldEndOrRepeatAPacket) {
  EXPECT_EQ(frame("OK"), "$OK#9a");
  std::string framed = frame("a$b#c}d*e");
  // The search starts after the leading $; the first mark it meets must be the # before the two
  // checksum digits, three characters from the end.
  EXPECT_EQ(framed.find_first_of("$#", 1), framed.size() - 3);  // only the frame's own
  std::vector<Frame> back = frames_of(framed);
  ASSERT_EQ(back.size(), 1u);
  // The framer hands the payload on still escaped, so unescaping is a separate step.
  EXPECT_EQ(unescape(back[0].payload), "a$b#c}d*e");
  EXPECT_EQ(unescape("ab}"), std::nullopt);
}

TEST(RspHex, NumbersAndRegistersRoundTripAndBadDigitsAreRefused) {
  EXPECT_EQ(parse_hex("9d006cec"), 0x9d006cecu);
  EXPECT_EQ(parse_hex("FFFFFFFF"), 0xFFFFFFFFu);
  // The parser takes one to eight hex digits and nothing else; strtoul, by contrast, would accept
  // a sign or a leading space.
  for (const char* bad : {"", "123456789", "12g", "-1", "+1", " 1"}) EXPECT_EQ(parse_hex(bad), std::nullopt) << bad;
  // Registers travel least significant byte first, so 0x12345678 is written 78 56 34 12.
  EXPECT_EQ(hex_le32(0x12345678), "78563412");
  EXPECT_EQ(le32_from_hex("78563412"), 0x12345678u);
  EXPECT_EQ(le32_from_hex("7856341"), std::nullopt);
  EXPECT_EQ(bytes_from_hex("0aff"), std::string("\x0a\xff"));
  EXPECT_EQ(bytes_from_hex("0"), std::nullopt);
  EXPECT_EQ(bytes_from_hex("0x"), std::nullopt);
}

// Fields a row leaves out are compared as zero or empty, so a request that fills one unexpectedly
// fails. The number is the register for p and P, and the point type for Z and z.
struct RequestCase {
  const char* payload;
  Kind kind;
  std::uint32_t address = 0, length = 0, number = 0;
  const char* data = "";
};

TEST(RspRequest, TableOfRequests) {
  // The protocol answers an unsupported request with an empty reply and a bad one with an error,
  // so unknown and malformed must not be mixed up. Lengths count decoded bytes: the X row carries
  // three bytes after its colon, but the escape and its partner make one, which leaves the two of
  // "#z". Of several vCont actions the first decides, so vCont;s:1;c is a step.
  const RequestCase cases[] = {
      {"?", Kind::kHaltReason},
      {"g", Kind::kReadRegisters},
      {"gx", Kind::kUnknown},
      {"G0001", Kind::kMalformed},  // not whole registers
      {"G78563412", Kind::kWriteRegisters, 0, 0, 0, "\x78\x56\x34\x12"},
      {"p25", Kind::kReadRegister, 0, 0, 0x25},
      {"p", Kind::kMalformed},
      {"P25=78563412", Kind::kWriteRegister, 0, 0, 0x25},
      {"P25=7856", Kind::kMalformed},
      {"m9d000000,10", Kind::kReadMemory, 0x9d000000, 0x10},
      {"m9d000000", Kind::kMalformed},
      {"m9d000000,ffff", Kind::kMalformed},  // longer than a reply can carry
      {"M80000000,2:abcd", Kind::kWriteMemory, 0x80000000, 2, 0, "\xab\xcd"},
      {"M80000000,3:abcd", Kind::kMalformed},  // the length and the data disagree
      {"X80000000,2:}\x03z", Kind::kWriteMemory, 0x80000000, 2, 0, "#z"},
      {"X80000000,1:", Kind::kMalformed},
      {"c", Kind::kContinue},
      {"s9d000010", Kind::kStep, 0x9d000010},
      {"sq", Kind::kMalformed},
      {"vCont?", Kind::kVContQuery},
      {"vCont;c", Kind::kContinue},
      {"vCont;s:1;c", Kind::kStep},
      {"vCont;t", Kind::kUnknown},
      {"vCont", Kind::kMalformed},
      {"Z0,9d006cec,4", Kind::kInsertPoint, 0x9d006cec, 4, 0},
      {"z2,80000010,4", Kind::kRemovePoint, 0x80000010, 4, 2},
      {"Z5,0,4", Kind::kMalformed},
      {"Z0,9d006cec", Kind::kMalformed},
      {"Z0,9d006cec,4;X1,0", Kind::kUnknown},  // conditions are not supported
      {"qRcmd,74696d65", Kind::kMonitor, 0, 0, 0, "time"},
      {"qRcmd,7", Kind::kMalformed},
      {"qSupported:multiprocess+;swbreak+", Kind::kSupported},
      {"qXfer:features:read:target.xml:0,fff", Kind::kUnknown},
      {"D", Kind::kDetach},
      {"k", Kind::kKill},
      {"vKill;1", Kind::kKill},
      {"Hg0", Kind::kSetThread},
      {"H", Kind::kMalformed},
      {"qC", Kind::kCurrentThread},
      {"qfThreadInfo", Kind::kThreadInfoFirst},
      {"QStartNoAckMode", Kind::kStartNoAck},
      {"", Kind::kUnknown},
      {"!", Kind::kUnknown},
      {"vMustReplyEmpty", Kind::kUnknown},
  };
  for (const RequestCase& c : cases) {
    Request r = parse_request(c.payload);
    EXPECT_EQ(r.kind, c.kind) << c.payload;
    // The fields of a refused request are not compared, and a wrong kind has already been
    // reported.
    if (r.kind != c.kind || c.kind == Kind::kMalformed || c.kind == Kind::kUnknown) continue;
    EXPECT_EQ(r.address, c.address) << c.payload;
    EXPECT_EQ(r.length, c.length) << c.payload;
    EXPECT_EQ(r.number, c.number) << c.payload;
    EXPECT_EQ(r.data, c.data) << c.payload;
  }
}

// Random bytes, and random mutations of real requests, through the framer
// and the parser: whatever comes in, nothing breaks (the sanitizer build
// checks the reads), and a packet is never longer than the limit.
TEST(RspRandomInput, NeverBreaksTheFramerOrTheParser) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20);
  const std::string seeds[] = {"m9d000000,10", "M80000000,2:abcd", "X80000000,2:}\x03z", "Z0,9d006cec,4",
                               "P25=78563412", "qRcmd,74696d65", "vCont;s:1;c", "G78563412"};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    if (round % 2) {
      bytes = seeds[rng() % std::size(seeds)];
      // One to four bytes are overwritten in place. The length stays that of the seed, so the
      // modulo is never by zero.
      for (int k = static_cast<int>(rng() % 4); k >= 0; --k)
        bytes[rng() % bytes.size()] = static_cast<char>(rng());
      // Framing after the damage gives a matching checksum, so the changed request gets through
      // the framer to the parser.
      bytes = frame(bytes);
    } else {
      bytes.resize(rng() % 64);
      // About one byte in four is drawn from the six framing characters, so packets start, end and
      // break off often; the index stops short of the literal's terminator.
      for (char& c : bytes) c = static_cast<char>(rng() % 4 ? rng() : "$#}+-\x03"[rng() % 6]);
    }
    for (const Frame& f : frames_of(bytes, 1 + rng() % 8)) {
      ASSERT_LE(f.payload.size(), kMaxPayload);
      Request r = parse_request(f.payload);
      if (r.kind == Kind::kReadMemory || r.kind == Kind::kWriteMemory) {
        ASSERT_LE(r.length, kMaxMemoryLength);
      }
      // Code that stores length bytes relies on this: with less data than the length says, it
      // would read past the end.
      if (r.kind == Kind::kWriteMemory) {
        ASSERT_EQ(r.data.size(), r.length);
      }
    }
    // The parser also gets the bytes as they are, frame marks included, without the framer in
    // front of it.
    parse_request(bytes);
  }
}

}  // namespace
