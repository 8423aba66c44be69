/*
 * Writes a run's inputs as lines of text under a running SHA-256, and reads such a text back. Both
 * directions share one table of kind names and one checksum prefix. Reading checks the version,
 * the program and the checksum before it parses the inputs; the first check to fail gives the
 * message, and no recording comes out. A writer needs open or open_to_continue first and close at
 * the end, since the reader refuses a file without the checksum line that close adds. In between,
 * put sends each text to both the hash and the file.
 */
#include "sim/runner/recording.h"

#include <elf.h>
#include <link.h>

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <sstream>

#include "sim/runner/bounded_file.h"

namespace sim::runner {
namespace {

constexpr const char* kMagic = "board-recording";
const std::string kChecksum = "sha256 ";

struct KindName {
  InputKind kind;
  const char* name;
};
// Writing and reading both look kinds up here, so the names belong to the file format. A kind
// without an entry would be written as "?", which parse_input refuses.
constexpr KindName kKindNames[] = {
    {InputKind::kConsoleByte, "byte"},         {InputKind::kKeyDown, "key-down"},
    {InputKind::kKeyUp, "key-up"},             {InputKind::kReset, "reset"},
    {InputKind::kEndAtEvent, "end-at-event"},  {InputKind::kEndAtConsoleByte, "end-at-console-byte"},
};

const char* kind_name(InputKind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "?";
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += kDigits[bytes[i] >> 4], text += kDigits[bytes[i] & 15];
  return text;
}

// Ends the hash as well as reading it: nettle's sha256_digest sets the context back to its start.
std::string digest_of(sha256_ctx& hash) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&hash, sizeof digest, digest);
  return hex(digest, sizeof digest);
}

void hash_text(sha256_ctx& hash, const std::string& text) {
  sha256_update(&hash, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
}

// Each part between plus signs is "shift" or one key's character, and none may come twice:
// "shift+5" gives the shift flag and one key bit, "5+5" gives nullopt. Shift alone is a chord; an
// empty text is none.
std::optional<std::uint64_t> parse_chord(const std::string& text) {
  KeyChord chord;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '+')) {
    Key key;
    if (part == "shift" && !chord.shift) chord.shift = true;
    else if (part.size() == 1 && key_of_char(part[0], key) && !(chord.keys & key_bit(key))) chord.keys |= key_bit(key);
    else return std::nullopt;
  }
  if (chord.keys == 0 && !chord.shift) return std::nullopt;
  return chord_value(chord);
}

std::string input_line(const TimedInput& input) {
  char value[32] = "";
  switch (input.kind) {
    // Two digits even for small values, so 10 becomes "0a": parse_input takes a byte only at
    // exactly that width.
    case InputKind::kConsoleByte: std::snprintf(value, sizeof value, " %02" PRIx64, input.value); break;
    case InputKind::kKeyDown:
    case InputKind::kKeyUp:
      std::snprintf(value, sizeof value, " %s", chord_name(chord_of_value(input.value)).c_str());
      break;
    case InputKind::kReset: break;
    case InputKind::kEndAtEvent:
    case InputKind::kEndAtConsoleByte: std::snprintf(value, sizeof value, " %" PRIu64, input.value); break;
  }
  return std::to_string(input.at) + " " + kind_name(input.kind) + value + "\n";
}

// strtoull would skip leading blanks and take a sign, so the first character is checked before it
// runs. A value past 64 bits sets errno. Anything left over fails at *end, as does "a" in base 10,
// where nothing is consumed.
bool whole(const std::string& text, int base, std::uint64_t* value) {
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;  // no sign, no space
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text.c_str(), &end, base);
  return errno == 0 && *end == '\0';
}

// One input line; nullopt when it is none.
std::optional<TimedInput> parse_input(const std::string& line) {
  // Words the line lacks stay empty, and each kind then judges its value: a reset must have none,
  // the others need one. A fourth word makes the line no input.
  std::istringstream in(line);
  std::string at, kind, value, extra;
  in >> at >> kind >> value >> extra;
  TimedInput input{};
  if (!whole(at, 10, &input.at) || !extra.empty()) return std::nullopt;
  const KindName* named = nullptr;
  for (const KindName& k : kKindNames)
    if (kind == k.name) named = &k;
  if (!named) return std::nullopt;
  input.kind = named->kind;
  switch (input.kind) {
    case InputKind::kConsoleByte:
      if (value.size() != 2 || !whole(value, 16, &input.value)) return std::nullopt;
      break;
    case InputKind::kKeyDown:
    case InputKind::kKeyUp: {
      std::optional<std::uint64_t> chord = parse_chord(value);
      if (!chord) return std::nullopt;
      input.value = *chord;
      break;
    }
    case InputKind::kReset:
      if (!value.empty()) return std::nullopt;
      break;
    case InputKind::kEndAtEvent:
    case InputKind::kEndAtConsoleByte:
      if (!whole(value, 10, &input.value)) return std::nullopt;
      break;
  }
  return input;
}

std::string program_line(const RecordedProgram& program) {
  return "program " + program.name + " " + program.hash + "\n";
}

constexpr std::size_t kLongestHash = 128;  // hex digits

bool is_program_hash(const std::string& hash) {
  std::size_t colon = hash.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = hash.substr(0, colon), digits = hash.substr(colon + 1);
  return (kind == "sha256" || kind == "build-id") && !digits.empty() && digits.size() % 2 == 0 &&
         digits.size() <= kLongestHash && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string header(const RecordedProgram& program) {
  return std::string(kMagic) + " " + std::to_string(kRecordingVersion) + "\n" + program_line(program);
}

// The lines of `text`, each with its line end; false when the last has none.
bool split_lines(const std::string& text, std::vector<std::string>* lines) {
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    // Text after the last line end is not added, so "a\nb" yields the one line "a\n" and false. An
    // empty text yields no lines and true; check_version then refuses it.
    if (end == std::string::npos) return false;
    lines->push_back(text.substr(from, end + 1 - from));
    from = end + 1;
  }
  return true;
}

std::string without_end(const std::string& line) { return line.substr(0, line.size() - 1); }

// The first line: a recording, and of this version.
std::string check_version(const std::vector<std::string>& lines) {
  std::string magic, version, extra;
  std::istringstream first(lines.empty() ? std::string() : lines[0]);
  first >> magic >> version >> extra;
  if (magic != kMagic) return "not a recording (it does not begin with '" + std::string(kMagic) + "')";
  std::uint64_t number = 0;
  if (!whole(version, 10, &number) || !extra.empty()) return "not a recording (line 1 names no version)";
  if (number != kRecordingVersion)
    return "a recording of version " + version + "; this runner reads version " + std::to_string(kRecordingVersion);
  return {};
}

// The second line: the program it was made with.
std::string check_program(const std::vector<std::string>& lines, RecordedProgram* program) {
  std::string word, extra;
  std::istringstream second(lines.size() > 1 ? lines[1] : std::string());
  // Exactly three words are taken: a blank inside the program's name would push the hash along,
  // and the line would be refused.
  second >> word >> program->name >> program->hash >> extra;
  if (word != "program" || program->name.empty() || !is_program_hash(program->hash) || !extra.empty())
    return "damaged: line 2 does not name the program it was made with";
  return {};
}

// Checks the lines of a whole recording; "" or what is wrong.
std::string check_recording(const std::vector<std::string>& lines, Recording* recording) {
  std::string why = check_program(lines, &recording->program);
  if (!why.empty()) return why;
  // back() needs a line to exist; check_program has just refused any list shorter than two.
  const std::string& last = lines.back();
  if (lines.size() < 3 || last.compare(0, kChecksum.size(), kChecksum) != 0)
    return "truncated: it does not end with its checksum (the run that wrote it did not finish)";
  std::string body;
  // The line ends stay in, since the checksum covers them too. It is compared before any input is
  // parsed, so a changed digit is reported even where its line would still parse.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) body += lines[i];
  if (last != checksum_line(body)) return "damaged: its checksum does not match what it holds";
  Cycles before = 0;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    std::string where = "line " + std::to_string(i + 1) + ": ";
    std::optional<TimedInput> input = parse_input(without_end(lines[i]));
    if (!input) return "damaged: " + where + "'" + without_end(lines[i]) + "' is no input";
    if (input->at < before) return "damaged: " + where + "its time is before the line above's";
    bool ends = input->kind == InputKind::kEndAtEvent || input->kind == InputKind::kEndAtConsoleByte;
    // i + 2 equals the line count only just above the checksum: in a file of 6 lines, an end may
    // stand at i = 4 alone.
    if (ends && i + 2 != lines.size()) return "damaged: " + where + "inputs follow the end of the run";
    before = input->at;
    recording->inputs.push_back(*input);
  }
  return {};
}

// A recording is as long as the run it holds: no bound but the memory's.
std::optional<std::string> read_file(const std::string& path, std::string* error) {
  std::string why;
  std::optional<std::string> text =
      read_bounded_file(path, std::numeric_limits<std::size_t>::max(), FileKinds::kAnyButDirectory, &why);
  if (!text) *error = "cannot read it: " + why;
  return text;
}

}  // namespace

std::optional<std::string> file_sha256(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return *error = "cannot read " + path + ": " + std::strerror(errno), std::nullopt;
  sha256_ctx hash;
  sha256_init(&hash);
  std::uint8_t chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) sha256_update(&hash, n, chunk);
  // fread returns 0 at the end of the file and on an error alike, so the stream's error flag
  // decides, and it must be read before fclose.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return *error = "cannot read " + path, std::nullopt;
  return "sha256:" + digest_of(hash);
}

std::optional<std::string> own_build_id() {
  std::optional<std::string> id;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        auto& id = *static_cast<std::optional<std::string>*>(found);
        for (int i = 0; i < info->dlpi_phnum && !id; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_NOTE) continue;
          // Program headers hold link-time addresses; adding the load address dlpi_addr gives the
          // place in memory, which differs for a position-independent executable.
          auto at = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + segment.p_vaddr);
          for (std::size_t off = 0; off + sizeof(ElfW(Nhdr)) <= segment.p_memsz;) {
            auto note = reinterpret_cast<const ElfW(Nhdr)*>(at + off);
            const std::uint8_t* name = at + off + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to 4 bytes: (n + 3) & ~3 turns 5 into 8 and
            // leaves 4 alone. A build ID of 20 bytes thus makes a note of 12 + 4 + 20 = 36 bytes,
            // the step to the next one.
            const std::uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            // Note types are numbered per owner, so the name must match as well; its 4 bytes
            // include the closing zero.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
              id = "build-id:" + hex(desc, note->n_descsz);
            off += sizeof(ElfW(Nhdr)) + ((note->n_namesz + 3) & ~3u) + ((note->n_descsz + 3) & ~3u);
          }
        }
        return 1;  // the first object is the executable itself
      },
      &id);
  return id;
}

std::string checksum_line(const std::string& lines) {
  sha256_ctx hash;
  sha256_init(&hash);
  hash_text(hash, lines);
  return kChecksum + digest_of(hash) + "\n";
}

std::optional<Recording> parse_recording(const std::string& text, std::string* error) {
  std::vector<std::string> lines;
  bool whole_lines = split_lines(text, &lines);
  Recording recording;
  // The version comes before the cut-line check, so that a foreign file is called no recording
  // rather than a truncated one.
  std::string why = check_version(lines);
  if (why.empty() && !whole_lines) why = "truncated: its last line is cut short";
  if (why.empty()) why = check_recording(lines, &recording);
  if (!why.empty()) return *error = why, std::nullopt;
  return recording;
}

std::optional<Recording> read_recording(const std::string& path, std::string* error) {
  std::optional<std::string> text = read_file(path, error);
  return text ? parse_recording(*text, error) : std::nullopt;
}

std::string check_recorded_program(const RecordedProgram& recorded, const RecordedProgram& program) {
  // The hash alone decides, its kind included; the names, and the hash's first 12 digits, serve
  // the message.
  if (recorded.hash == program.hash) return {};
  auto named = [](const RecordedProgram& p) {
    std::size_t colon = p.hash.find(':');
    return p.name + " (" + p.hash.substr(0, colon) + " " + p.hash.substr(colon + 1, 12) + ")";
  };
  return "recorded with " + named(recorded) + ", not with this " + named(program);
}

// Adds no checksum: a writer destroyed before close() leaves a file that the reader refuses. After
// close() the pointer is null and nothing is left to do.
RecordingWriter::~RecordingWriter() {
  if (file_) std::fclose(file_);
}

bool RecordingWriter::open(const std::string& path, const RecordedProgram& program, std::string* error) {
  // False means the file could not be created; a failed write of the header is kept in error()
  // instead.
  return create(path, error) && (put(header(program)), true);
}

// The file's lines but its checksum are written anew, and the hash run over
// them again: the file goes on as if the run had never stopped.
bool RecordingWriter::open_to_continue(const std::string& path, const RecordedProgram& program,
                                       std::vector<TimedInput>* inputs, std::string* error) {
  // Reading and checking come first because create empties the file: a recording that is damaged
  // or made with another program is left as it was.
  std::optional<std::string> text = read_file(path, error);
  std::optional<Recording> before = text ? parse_recording(*text, error) : std::nullopt;
  if (!before) return *error = path + ": " + *error, false;
  if (!(*error = check_recorded_program(before->program, program)).empty()) return false;
  // The text's last character is the checksum line's own end, so the search starts one before it
  // and finds the end of the line above. With "a\nb\n", 4 characters, the search from 2 finds 1,
  // and the last line begins at 2.
  std::size_t checksum_line = text->rfind('\n', text->size() - 2) + 1;
  if (!create(path, error)) return false;
  put(text->substr(0, checksum_line));
  *inputs = std::move(before->inputs);
  return true;
}

bool RecordingWriter::create(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return *error = "cannot write " + path + ": " + std::strerror(errno), false;
  path_ = path;
  sha256_init(&hash_);
  return true;
}

void RecordingWriter::write(const TimedInput& input) {
  if (file_) put(input_line(input));
}

void RecordingWriter::close() {
  if (!file_) return;
  // Not sent through put, since the checksum does not cover itself.
  std::string checksum = kChecksum + digest_of(hash_) + "\n";
  if (std::fputs(checksum.c_str(), file_) < 0) fail(std::strerror(errno));
  // Buffered output may reach the file only here, so a full disk can first show in fclose's
  // result. The stream is gone even on failure, so file_ is cleared either way.
  if (std::fclose(file_) != 0) fail(std::strerror(errno));
  file_ = nullptr;
}

void RecordingWriter::put(const std::string& text) {
  // The hash takes the whole text even when the write falls short, so the checksum then disagrees
  // with what the file holds.
  hash_text(hash_, text);
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(std::strerror(errno));
}

void RecordingWriter::fail(const std::string& why) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + why;
}

}  // namespace sim::runner
