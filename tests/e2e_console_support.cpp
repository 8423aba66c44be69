// The helpers of e2e_console_support.h.
#include "tests/e2e_console_support.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

// Runs a program as a child process with its output caught whole, and turns what it leaves behind
// (error lines, VCD traces, PNG pictures) into plain values a test can compare. A run starts in
// run_command; the other helpers take text or a path, keep no state between calls and return a new
// value. A run that cannot start or a picture that cannot be read comes back with its default
// fields, so a caller has to look at the status or at the pixels before using the rest.
extern char** environ;

namespace e2e {

Run run_command(const std::vector<std::string>& command, const std::vector<std::string>& args,
                const std::string& input) {
  Run run;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child needs these pipe ends only as its descriptors 1 and 2. A write end left open under
  // its old number would hold back the end of file that the loop below waits for.
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  // The pointers borrow the strings of the caller's vectors, which outlive the spawn. The first
  // word of the command is also the path to execute, and posix_spawn does not look it up in PATH.
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its own write ends, or read would never return 0 and the loop would not
  // end.
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Both pipes are served in one loop: a child blocked on a full error pipe would never finish its
  // output if the two were read one after the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, a hang-up included, so bytes still in the pipe are taken before
      // read returns 0.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[k]->append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        // poll skips a negative descriptor and clears its revents, so the array keeps its two
        // places.
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  // The child is reaped only after its output has been read. One ended by a signal leaves the
  // status at -1.
  if (spawned == 0) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  return run;
}

Run run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  return run_command({program}, args, input);
}

std::string reports(const std::string& err, const std::vector<std::string>& kinds) {
  std::string found;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // In "sim: [0.5] uart2.x" the bracket closes at index 9, so the kind is compared from index
    // 11. A line is added once per kind it begins with, so no kind should be a prefix of another.
    size_t at = line.find("] ");
    if (line.rfind("sim: [", 0) != 0 || at == std::string::npos) continue;
    for (const std::string& kind : kinds) {
      if (line.compare(at + 2, kind.size(), kind) == 0) found += line + "\n";
    }
  }
  return found;
}

std::vector<std::string> runner_notes(const std::string& err) {
  std::vector<std::string> notes;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sim: ", 0) != 0) notes.push_back(line);
  }
  return notes;
}

std::string send_escaped(const std::string& text) {
  std::string escaped;
  // Unsigned, so that a byte such as 0xE9 is 233 and prints as two hex digits; a negative char
  // would be widened to eight.
  for (unsigned char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      escaped += hex;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

std::string send_at(double at, const std::string& text) {
  char when[32];
  // %g drops trailing zeros and keeps six significant digits: 1.50 gives "1.5", 12.34567 gives
  // "12.3457".
  std::snprintf(when, sizeof when, "%g", at);
  return std::string("--send=") + when + ":" + send_escaped(text);
}

std::string visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "<CR>";
    } else if (c == '\n') {
      // A real line break follows the mark, so the message still reads line by line.
      shown += "<LF>\n";
    } else if (c == 0x1B) {
      shown += "<ESC>";
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// The traces of long runs have millions of lines, most of them time stamps
// and other signals: a line is looked at by its first bytes, and a stamp is
// read only when the signal changed under it.
std::vector<Change> vcd_changes(const std::string& vcd_text, const std::string& signal) {
  std::vector<Change> changes;
  std::string id;
  const char* stamp = nullptr;  // the digits of the last time stamp
  bool dumping = false, defined = false;
  const char* const text_end = vcd_text.data() + vcd_text.size();
  const char* end = nullptr;
  for (const char* line = vcd_text.data(); line < text_end; line = end + 1) {
    end = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(text_end - line)));
    if (!end) end = text_end;
    while (line < end && (*line == ' ' || *line == '\t')) ++line;
    std::size_t length = static_cast<std::size_t>(end - line);
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\r')) --length;
    if (length == 0) continue;
    if (line[0] == '$') {
      std::istringstream words{std::string(line, length)};
      std::string first;
      words >> first;
      if (first == "$var") {
        std::string type, width, code, name;
        words >> type >> width >> code >> name;
        // For "$var wire 1 ! clk $end" and the signal clk, the id is "!". If several variables
        // bear the name, the last one counts.
        if (name == signal) id = code;
      } else if (first == "$enddefinitions") {
        defined = true;
      } else if (first == "$dumpvars") {
        dumping = true;
      } else if (first == "$end") {
        // Reached only when $end opens a line, as after $dumpvars; the $end closing a $var line is
        // never its first word.
        dumping = false;
      }
    } else if (defined && line[0] == '#') {
      stamp = line + 1;
    } else if (defined && !dumping && !id.empty() && length == 1 + id.size() &&
               std::memcmp(line + 1, id.data(), id.size()) == 0) {
      // A one-bit change is the value and the id without a space, as "1!", hence the length test
      // above. Parsing stops at the first character after the digits, although the range runs on
      // to the end of the current line.
      double now = 0;
      if (stamp) std::from_chars(stamp, end, now);
      // Stamps are taken as nanoseconds: #1500000 becomes 0.0015 s. An x or z gives a level that
      // is neither 0 nor 1.
      changes.push_back({now * 1e-9, line[0] - '0'});
    }
  }
  return changes;
}

std::vector<Match> matches(const std::string& text, const std::string& pattern) {
  std::vector<Match> found;
  const std::regex expression(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
    Match match{static_cast<std::size_t>(it->position()), {}};
    // A group that took no part in the match becomes an empty string, so the indices still agree
    // with the pattern.
    for (const auto& group : *it) match.groups.push_back(group.str());
    found.push_back(std::move(match));
  }
  return found;
}

std::string replace_all(const std::string& text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  text << in.rdbuf();
  return text.str();
}

std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  std::string base = dir ? dir : "/tmp";
  // The process number keeps tests running side by side apart; within one process the same name
  // gives the same path.
  return base + "/" + std::to_string(getpid()) + "_" + name;
}

Picture read_png(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on the format, so that is set first: 2 x 2 pixels in RGB take 12 bytes.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which Picture::rows relies on. The
  // picture is filled in only after this succeeds, so its size and pixels are set together.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb = std::move(pixels);
  return picture;
}

}  // namespace e2e
