// The debugger's packet layer on arbitrary bytes: the framer must find the
// same frames however the stream is split into reads, every packet must parse
// to one request, and a payload framed by the server must come back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/debug/rsp.h"

namespace rsp = sim::debug::rsp;

namespace {

std::vector<rsp::Frame> frames_of(std::string_view bytes, std::size_t chunk) {
  rsp::Framer framer;
  std::vector<rsp::Frame> frames;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) framer.feed(bytes.substr(at, chunk), frames);
  return frames;
}

bool same(const std::vector<rsp::Frame>& a, const std::vector<rsp::Frame>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].kind != b[k].kind || a[k].payload != b[k].payload) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the reads the rest arrives in.
  std::size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<rsp::Frame> whole = frames_of(bytes, bytes.size() + 1);
  if (!same(whole, frames_of(bytes, chunk))) __builtin_trap();
  for (const rsp::Frame& f : whole) {
    if (f.kind != rsp::Frame::Kind::kPacket) continue;
    rsp::Request request = rsp::parse_request(f.payload);
    if (request.kind == rsp::Request::Kind::kReadMemory && request.length > rsp::kMaxMemoryLength) __builtin_trap();
  }
  // Any payload the server sends is framed so that the framer gives it back.
  std::vector<rsp::Frame> echoed;
  rsp::Framer framer;
  framer.feed(rsp::frame(bytes.substr(0, rsp::kMaxPayload / 2)), echoed);
  if (echoed.size() != 1 || echoed[0].kind != rsp::Frame::Kind::kPacket) __builtin_trap();
  std::optional<std::string> back = rsp::unescape(echoed[0].payload);
  if (!back || *back != bytes.substr(0, rsp::kMaxPayload / 2)) __builtin_trap();
  return 0;
}
