/*
 * Turns the emulated board into bytes and back, and wraps those bytes in a checked file. Writing
 * takes the state, packs it, and builds header, packed state and checksum in one buffer before the
 * file is opened. Reading undoes this and returns a Loaded without touching a CPU, so the caller
 * still has to call restore. The put calls in write_file and the get calls in read_file must match
 * in order and width, since the file carries no field names.
 */
#include "sim/snapshot/snapshot.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "sim/engine/state.h"

namespace sim::snapshot {
namespace {

constexpr char kMagic[8] = {'B', 'O', 'A', 'R', 'D', 'S', 'N', 'P'};
// A snapshot is some tens of kilobytes; a file far larger is no snapshot.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// The header, in the file's order; every number little-endian.
struct Header {
  std::uint32_t version = kFormatVersion;
  std::uint64_t layout = 0;
  ImageDigest image{};
  Point point;
  std::uint64_t state_size = 0, packed_size = 0;
};
// Added up from the encoded widths, not sizeof(Header), which leaves out the magic and may hold
// padding: 8 + 4 + 8 + 32 + 5 * 8 = 92 bytes. A new field must be added here, in write_file and in
// read_file.
constexpr std::size_t kHeaderBytes = sizeof kMagic + 4 + 8 + 32 + 8 + 8 + 8 + 8 + 8;
constexpr std::size_t kCrcBytes = 4;

// Appends the low byte first: the value 0x0102 in 4 bytes becomes 02 01 00 00.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}
// Builds the value from the highest byte down, so 02 01 00 00 gives 0x0102, and moves the caller's
// pointer past the field. The caller must already know that this many bytes remain.
std::uint64_t get(const std::uint8_t*& at, int bytes) {
  std::uint64_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | at[k];
  at += bytes;
  return value;
}

std::uint32_t crc_of(const std::uint8_t* data, std::size_t size) {
  // The inner call, with no data, gives zlib's starting value for the sum.
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

std::string read_whole(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the file type is checked
  // right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot read it: ") + std::strerror(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return S_ISDIR(info.st_mode) ? "is a directory" : "is no regular file";
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is made before close, which may change errno.
      std::string why = std::string("cannot read it: ") + std::strerror(errno);
      ::close(fd);
      return why;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    // Checked after every chunk, so the buffer goes at most one 64 KiB read past the limit, even
    // if the file grows meanwhile.
    if (bytes.size() > kMaxFileBytes) {
      ::close(fd);
      return "is far larger than a snapshot";
    }
  }
  ::close(fd);
  return {};
}

// The first 6 bytes as 12 digits, to tell two images apart in a message without printing all 64.
std::string hex_prefix(const ImageDigest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int k = 0; k < 6; ++k) text += kDigits[digest[k] >> 4], text += kDigits[digest[k] & 15];
  return text;
}

}  // namespace

// Each segment's physical address and size go into the hash ahead of its bytes, so the same bytes
// loaded elsewhere or split differently give another digest. Segments are hashed in the order the
// image lists them.
ImageDigest image_digest(const emulated::ElfImage& image) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  for (const emulated::Segment& s : image.segments) {
    std::uint8_t where[8];
    std::uint64_t size = s.bytes.size();
    for (int k = 0; k < 4; ++k) where[k] = static_cast<std::uint8_t>(s.phys >> (8 * k));
    for (int k = 0; k < 4; ++k) where[4 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    sha256_update(&ctx, sizeof where, where);
    sha256_update(&ctx, s.bytes.size(), s.bytes.data());
  }
  ImageDigest digest{};
  sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

std::vector<std::uint8_t> take(emulated::EmulatedCpu& cpu) { return cpu.save_state(); }

bool restore(emulated::EmulatedCpu& cpu, const std::vector<std::uint8_t>& bytes) { return cpu.load_state(bytes); }

// An empty result can only mean failure, because even an empty state packs to a few bytes of zlib
// framing.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& state) {
  // The worst-case size; compress2 replaces it with the size really used.
  uLongf size = compressBound(static_cast<uLong>(state.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, state.data(), static_cast<uLong>(state.size()), Z_BEST_SPEED) != Z_OK) return {};
  packed.resize(size);
  packed.shrink_to_fit();
  return packed;
}

// The caller supplies the unpacked size, and a stream that yields fewer bytes fails just as a
// broken one does. On false, *state has been resized and its content must not be used.
bool unpack(const std::uint8_t* packed, std::size_t packed_size, std::size_t size, std::vector<std::uint8_t>* state) {
  state->resize(size);
  uLongf unpacked = static_cast<uLongf>(size);
  return uncompress(state->data(), &unpacked, packed, static_cast<uLong>(packed_size)) == Z_OK && unpacked == size;
}

std::uint64_t layout(emulated::EmulatedCpu& cpu) {
  // The models' own carry functions serve as the field list. The carry has to run before the
  // fingerprint is read.
  State state = State::describing();
  cpu.carry(state);
  return state.layout();
}

std::string write_file(const std::string& path, emulated::EmulatedCpu& cpu, const ImageDigest& image,
                       std::uint64_t inputs) {
  std::vector<std::uint8_t> state = take(cpu);
  std::vector<std::uint8_t> packed = pack(state);
  if (packed.empty()) return "cannot compress the state";

  std::vector<std::uint8_t> file(kMagic, kMagic + sizeof kMagic);
  put(file, kFormatVersion, 4);
  put(file, layout(cpu), 8);
  file.insert(file.end(), image.begin(), image.end());
  put(file, cpu.board().clock.now(), 8);
  put(file, cpu.core().instructions(), 8);
  put(file, inputs, 8);
  put(file, state.size(), 8);
  put(file, packed.size(), 8);
  file.insert(file.end(), packed.begin(), packed.end());
  // Covers everything before it, magic and header included; the size is taken before put appends
  // the sum.
  put(file, crc_of(file.data(), file.size()), 4);

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  // write may accept only part of what it is offered, so each round goes on from where the last
  // one stopped.
  for (std::size_t at = 0; at < file.size();) {
    ssize_t n = ::write(fd, file.data() + at, file.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing sets no errno, so it is reported as a full disk instead of
    // being retried forever.
    if (n <= 0) {
      std::string why = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      return why;
    }
    at += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  return {};
}

std::optional<Loaded> read_file(const std::string& path, const ImageDigest& image, std::uint64_t build_layout,
                                std::string* error) {
  std::vector<std::uint8_t> file;
  if (std::string why = read_whole(path, file); !why.empty()) return *error = why, std::nullopt;
  if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
    return *error = "not a board snapshot", std::nullopt;
  // From here on the fixed-width reads stay inside the buffer, and the subtraction in the length
  // check below cannot wrap. The shortest file that passes has 92 + 4 = 96 bytes.
  if (file.size() < kHeaderBytes + kCrcBytes) return *error = "damaged: it ends inside its header", std::nullopt;
  const std::uint8_t* at = file.data() + sizeof kMagic;
  Header h;
  h.version = static_cast<std::uint32_t>(get(at, 4));
  // Comes before the other fields are read, because another version may lay them out differently.
  if (h.version != kFormatVersion)
    return *error = "a snapshot of format version " + std::to_string(h.version) + "; this board reads version " +
                    std::to_string(kFormatVersion),
           std::nullopt;
  h.layout = get(at, 8);
  std::memcpy(h.image.data(), at, h.image.size());
  at += h.image.size();
  h.point.cycle = get(at, 8);
  h.point.instructions = get(at, 8);
  h.point.inputs = get(at, 8);
  h.state_size = get(at, 8);
  h.packed_size = get(at, 8);
  // A file of 1096 bytes must give 1096 - 92 - 4 = 1000 here; both cut and lengthened files fail.
  if (h.packed_size != file.size() - kHeaderBytes - kCrcBytes)
    return *error = "damaged: its length is not the one its header gives", std::nullopt;
  // A pointer of its own, since get moves the one it is given and `at` must stay at the packed
  // state for unpack.
  const std::uint8_t* crc_at = file.data() + file.size() - kCrcBytes;
  if (get(crc_at, 4) != crc_of(file.data(), file.size() - kCrcBytes))
    return *error = "damaged: its checksum does not match", std::nullopt;
  // Layout and image are compared only after the checksum, so a damaged field is reported as
  // damage and not as a foreign build or image.
  if (h.layout != build_layout) return *error = "written by another build of the board, whose models differ", std::nullopt;
  if (h.image != image)
    return *error = "taken of another image (" + hex_prefix(h.image) + "..., this one is " + hex_prefix(image) + "...)",
           std::nullopt;
  // unpack allocates this many bytes up front, so the size is limited first.
  if (h.state_size > kMaxFileBytes) return *error = "damaged: its state is too large", std::nullopt;
  Loaded loaded;
  loaded.point = h.point;
  if (!unpack(at, h.packed_size, h.state_size, &loaded.state))
    return *error = "damaged: its state does not unpack", std::nullopt;
  return loaded;
}

}  // namespace sim::snapshot
