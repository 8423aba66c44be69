#include "sim/timeline/trace_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sim::timeline {
namespace {

constexpr int kBoardProcess = 1;
constexpr std::uint64_t kNsPerCycle = 1'000'000'000 / kSysclkHz;
static_assert(1'000'000'000 % kSysclkHz == 0, "a cycle is a whole number of nanoseconds");

constexpr char kPhaseLetters[] = "XiCMi";
constexpr std::string_view kLimitNote = "\"the timeline's limit was reached: later events are only counted\"";

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// n below 10^8 as eight digits, leading zeros and all: four pairs that
// depend on two divisions, not a chain of eight.
void eight_digits(char* at, std::uint32_t n) {
  const std::uint32_t high = n / 10000, low = n % 10000;
  std::memcpy(at, kPairs + 2 * (high / 100), 2);
  std::memcpy(at + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(at + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(at + 6, kPairs + 2 * (low % 100), 2);
}

// The decimal digits of n below 10^8 (at least one).
int digits(std::uint32_t n) {
  return n < 10000 ? (n < 100 ? (n < 10 ? 1 : 2) : (n < 1000 ? 3 : 4))
                   : (n < 1000000 ? (n < 100000 ? 5 : 6) : (n < 10000000 ? 7 : 8));
}

}  // namespace

TraceText::TraceText(int fd, std::string path, bool first, const Text* names)
    : fd_(fd), path_(std::move(path)), names_(names), first_(first) {}

TraceText::~TraceText() {
  if (old_fd_ >= 0) ::close(old_fd_);
}

void TraceText::take(const std::uint64_t* words, std::size_t count) {
  const std::uint64_t* end = words + count;
  while (words < end) {
    const EventRecord r = EventRecord::from(words);
    if (r.flags & EventRecord::kInline) {
      const std::uint64_t sizes = words[EventRecord::kWords];
      const char* bytes = reinterpret_cast<const char*>(words + EventRecord::kWords + 1);
      const std::size_t name_size = sizes & 0xFFFFFFFF, args_size = sizes >> 32;
      event(r, {bytes, name_size}, {bytes + name_size, args_size});
      words += EventRecord::inline_words(name_size + args_size);
    } else {
      const Text& name = names_[r.name];
      event(r, {name.data, name.size}, {});
      words += EventRecord::kWords;
    }
  }
}

// The event's fixed parts are made through a local cursor (stores of chars
// could be to the writer itself, so a member cursor would be loaded and
// stored again around each), in room made for them and the name and args
// together; a name or args longer than the buffer goes piece by piece.
void TraceText::event(const EventRecord& r, std::string_view name, std::string_view args) {
  const bool metadata = r.phase == Phase::kMetadata;
  const std::size_t room = kEventRoom + name.size() + args.size();
  if (static_cast<std::size_t>(end_ - cursor_) < room) flush();
  if (room > kBufferSize) {
    cursor_ = head(cursor_, r, {});
    if (metadata) put(",\"args\":"), put(args);
    put(",\"name\":"), put(name);
    if (!metadata && !args.empty()) put(",\"args\":"), put(args);
    return put("}");
  }
  char* p = head(cursor_, r, metadata ? args : std::string_view{});
  if (r.phase != Phase::kLimitNote) {
    p = copy(p, ",\"name\":");
    p = copy(p, name);
    if (!metadata && !args.empty()) p = copy(copy(p, ",\"args\":"), args);
  }
  *p++ = '}';
  cursor_ = p;
}

// The event up to its name: the prefix, its times and what its kind adds.
char* TraceText::head(char* p, const EventRecord& r, std::string_view metadata_args) {
  p = prefix(p, r.phase, static_cast<int>(r.track));
  switch (r.phase) {
    case Phase::kSlice:
      return microseconds(copy(microseconds(p, r.at), ",\"dur\":"), r.span);
    case Phase::kInstant:
      return copy(microseconds(p, r.at), ",\"s\":\"t\"");
    case Phase::kCounter: {
      p = copy(microseconds(p, r.at), ",\"args\":{\"value\":");
      const bool negative = static_cast<std::int64_t>(r.span) < 0;
      if (negative) *p++ = '-';
      return copy(number(p, negative ? 0 - r.span : r.span), "}");
    }
    case Phase::kMetadata:
      return metadata_args.empty() ? p : copy(copy(p, ",\"args\":"), metadata_args);
    case Phase::kLimitNote:
      return copy(copy(microseconds(p, r.at), ",\"s\":\"g\",\"name\":"), kLimitNote);
  }
  return p;
}

// Made once for each kind and track; the first event has no comma before it.
char* TraceText::prefix(char* p, Phase phase, int track) {
  const auto kind = static_cast<std::size_t>(phase);
  Prefix& made = prefixes_[kind * kTracks + (static_cast<std::size_t>(track) & (kTracks - 1))];
  if (made.size == 0) {
    std::string text = std::string(",\n{\"ph\":\"") + kPhaseLetters[kind] + "\",\"pid\":" +
                       std::to_string(kBoardProcess) + ",\"tid\":" + std::to_string(track & (kTracks - 1));
    if (phase != Phase::kMetadata) text += ",\"ts\":";
    static_assert(kPrefixCopy + 1 <= sizeof made.text, "a prefix's copy stays inside it");
    std::memcpy(made.text, text.data(), text.size());
    made.size = static_cast<std::uint8_t>(text.size());
  }
  const std::size_t skip = first_ ? 1 : 0;
  first_ = false;
  std::memcpy(p, made.text + skip, kPrefixCopy);
  return p + made.size - skip;
}

// Eight digits at a time from the top; the first part without its leading
// zeros, a fixed-size copy cut to its length (the event's room allows it).
char* TraceText::number(char* p, std::uint64_t n) {
  constexpr std::uint64_t kEight = 100000000;
  if (n >= kEight) {
    p = number(p, n / kEight);
    eight_digits(p, static_cast<std::uint32_t>(n % kEight));
    return p + 8;
  }
  if (n < 10) {
    *p = static_cast<char>('0' + n);
    return p + 1;
  }
  char text[16];
  eight_digits(text, static_cast<std::uint32_t>(n));
  const int count = digits(static_cast<std::uint32_t>(n));
  std::memcpy(p, text + 8 - count, 8);
  return p + count;
}

// Microseconds to the nanosecond (a cycle is 25 ns), without the fraction's
// trailing zeros: 884202.175, 5.05, 12.
char* TraceText::microseconds(char* p, Cycles cycles) {
  const std::uint64_t ns = cycles * kNsPerCycle, fraction = ns % 1000;
  p = number(p, ns / 1000);
  if (fraction == 0) return p;
  p[0] = '.';
  p[1] = static_cast<char>('0' + fraction / 100);
  p[2] = static_cast<char>('0' + fraction / 10 % 10);
  p[3] = static_cast<char>('0' + fraction % 10);
  return p + (fraction % 10 ? 4 : fraction % 100 ? 3 : 2);
}

void TraceText::put_long(std::string_view text) {
  while (!text.empty()) {
    if (cursor_ == end_) flush();
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(end_ - cursor_));
    cursor_ = copy(cursor_, text.substr(0, n));
    text.remove_prefix(n);
  }
}

std::uint64_t TraceText::flush() {
  write(buffer_.get(), static_cast<std::size_t>(cursor_ - buffer_.get()));
  cursor_ = buffer_.get();
  return written_;
}

// After the first failure nothing more is written: the file stops where it
// went wrong, and error() says why.
void TraceText::write(const char* data, std::size_t size) {
  written_ += size;
  if (old_fd_ >= 0) ::close(old_fd_), old_fd_ = -1;
  while (size > 0 && error_.empty()) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "cannot write " + path_ + ": " + std::strerror(n == 0 ? EIO : errno);  // as the other outputs say it
      return;
    }
    data += n, size -= static_cast<std::size_t>(n);
  }
}

}  // namespace sim::timeline
