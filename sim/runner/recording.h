// A run's inputs in a file (--record, --replay): a text file, one input a
// line, that names the program or image it was made with by a hash and ends
// with the SHA-256 of everything before that line, so that a file cut
// short, changed or made for another program is refused whole, never half
// played. The file is written as the run goes; a reset of the board closes it
// whole, and the board after it (a host program's next process, or the image
// runner's board at power-on again) reads it back and goes on.
//
//     board-recording 1
//     program basic_console build-id:835a...   (an image: sha256:9f2c...)
//     40000 byte 66             a console byte (hex) whose character started then
//     9220001 key-down shift+5  a keypad edge (keys joined by +)
//     9240001 key-up shift+5
//     52000000 reset
//     81000000 end-at-event 1032   the end, and the console's bytes since power-on
//     sha256 5e1b...
//
// Times are board cycles from the first power-on (40 MHz).
#pragma once

#include <nettle/sha2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/runner/input_log.h"

namespace sim::runner {

inline constexpr int kRecordingVersion = 1;

// What a recording was made with: the program's name, and a hash of what ran
// as KIND:HEX: the host program's build ID ("build-id:", the linker's hash of
// the executable, read in no time), or the SHA-256 of the `board` runner's
// image ("sha256:").
struct RecordedProgram {
  std::string name;
  std::string hash;
};

// "sha256:HEX" of a file; nullopt with a message in *error.
std::optional<std::string> file_sha256(const std::string& path, std::string* error);
// "build-id:HEX" of the running executable, or nullopt when it has none.
std::optional<std::string> own_build_id();

struct Recording {
  RecordedProgram program;
  std::vector<TimedInput> inputs;
};

// The whole file read and checked; nullopt with one line in *error (without
// the file's name, which the caller puts first).
std::optional<Recording> read_recording(const std::string& path, std::string* error);
// The same for a recording's text.
std::optional<Recording> parse_recording(const std::string& text, std::string* error);
// The last line of a recording whose other lines are `lines`.
std::string checksum_line(const std::string& lines);
// Why a recording cannot be played on `program` ("" when it can).
std::string check_recorded_program(const RecordedProgram& recorded, const RecordedProgram& program);

// Writes a recording as the inputs come. Every failure is kept in error(),
// the first one only, for the runner to report.
class RecordingWriter {
 public:
  RecordingWriter() = default;
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // A new file for `program`; false with a message.
  bool open(const std::string& path, const RecordedProgram& program, std::string* error);
  // After a reset: the file the run before it closed, read back and checked,
  // to go on from its end. The inputs so far go to *inputs.
  bool open_to_continue(const std::string& path, const RecordedProgram& program, std::vector<TimedInput>* inputs,
                        std::string* error);
  bool is_open() const { return file_ != nullptr; }
  void write(const TimedInput& input);
  // The checksum line, and the file closed: a whole recording.
  void close();
  const std::string& error() const { return error_; }

 private:
  bool create(const std::string& path, std::string* error);
  void put(const std::string& line);
  void fail(const std::string& why);

  std::FILE* file_ = nullptr;
  std::string path_;
  sha256_ctx hash_{};  // of every line written so far
  std::string error_;
};

}  // namespace sim::runner
