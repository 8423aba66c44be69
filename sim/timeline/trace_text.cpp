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

// The decimal digits of n (at least one).
int digits(std::uint64_t n) {
  int count = 1;
  for (; n >= 10000; n /= 10000) count += 4;
  return count + (n >= 10) + (n >= 100) + (n >= 1000);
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

void TraceText::event(const EventRecord& r, std::string_view name, std::string_view args) {
  if (static_cast<std::size_t>(end_ - cursor_) < kEventRoom) flush();
  put_prefix(r.phase, static_cast<int>(r.track));
  switch (r.phase) {
    case Phase::kSlice:
      put_microseconds(r.at);
      put_fixed(",\"dur\":");
      put_microseconds(r.span);
      break;
    case Phase::kInstant:
      put_microseconds(r.at);
      put_fixed(",\"s\":\"t\"");
      break;
    case Phase::kCounter:
      put_microseconds(r.at);
      put_fixed(",\"args\":{\"value\":");
      if (static_cast<std::int64_t>(r.span) < 0) *cursor_++ = '-';
      put_number(static_cast<std::int64_t>(r.span) < 0 ? 0 - r.span : r.span);
      put_fixed("}");
      break;
    case Phase::kMetadata:
      put_fixed(",\"args\":");
      put(args);
      break;
    case Phase::kLimitNote:
      put_microseconds(r.at);
      put_fixed(",\"s\":\"g\",\"name\":");
      put(kLimitNote);
      put("}");
      return;
  }
  put(",\"name\":");
  put(name);
  if (!args.empty() && r.phase != Phase::kMetadata) {
    put(",\"args\":");
    put(args);
  }
  put("}");
}

// Made once for each kind and track; the first event has no comma before it.
void TraceText::put_prefix(Phase phase, int track) {
  const auto kind = static_cast<std::size_t>(phase);
  Prefix& p = prefixes_[kind * kTracks + (static_cast<std::size_t>(track) & (kTracks - 1))];
  if (p.size == 0) {
    std::string text = std::string(",\n{\"ph\":\"") + kPhaseLetters[kind] + "\",\"pid\":" +
                       std::to_string(kBoardProcess) + ",\"tid\":" + std::to_string(track & (kTracks - 1));
    if (phase != Phase::kMetadata) text += ",\"ts\":";
    static_assert(kPrefixCopy + 1 <= sizeof p.text, "a prefix's copy stays inside it");
    std::memcpy(p.text, text.data(), text.size());
    p.size = static_cast<std::uint8_t>(text.size());
  }
  const std::size_t skip = first_ ? 1 : 0;
  first_ = false;
  std::memcpy(cursor_, p.text + skip, kPrefixCopy);
  cursor_ += p.size - skip;
}

void TraceText::put_number(std::uint64_t n) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* last = cursor_ + digits(n);
  cursor_ = last;
  for (; n >= 100; n /= 100) std::memcpy(last -= 2, kPairs + 2 * (n % 100), 2);
  if (n >= 10) std::memcpy(last - 2, kPairs + 2 * n, 2);
  else last[-1] = static_cast<char>('0' + n);
}

// Microseconds to the nanosecond (a cycle is 25 ns), without the fraction's
// trailing zeros: 884202.175, 5.05, 12.
void TraceText::put_microseconds(Cycles cycles) {
  const std::uint64_t ns = cycles * kNsPerCycle, fraction = ns % 1000;
  put_number(ns / 1000);
  if (fraction == 0) return;
  cursor_[0] = '.';
  cursor_[1] = static_cast<char>('0' + fraction / 100);
  cursor_[2] = static_cast<char>('0' + fraction / 10 % 10);
  cursor_[3] = static_cast<char>('0' + fraction % 10);
  cursor_ += fraction % 10 ? 4 : fraction % 100 ? 3 : 2;
}

void TraceText::put_long(std::string_view text) {
  while (!text.empty()) {
    if (cursor_ == end_) flush();
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(end_ - cursor_));
    put_fixed(text.substr(0, n));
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
      error_ = "cannot write '" + path_ + "': " + std::strerror(n == 0 ? EIO : errno);
      return;
    }
    data += n, size -= static_cast<std::size_t>(n);
  }
}

}  // namespace sim::timeline
