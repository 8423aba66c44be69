#include "sim/runner/command_line.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/runner/project_version.h"

namespace sim::runner {
namespace {

bool takes_value(const CLI::Option& option) { return option.get_expected_max() != 0; }

// "--name=value" or "--name" (then the value, if any, is the next word).
struct Word {
  std::string name;
  bool has_value = false;
  std::string value;
};

Word split_word(const std::string& arg) {
  Word word;
  std::size_t equals = arg.find('=');
  word.name = arg.substr(0, equals);
  if (equals != std::string::npos) {
    word.has_value = true;
    word.value = arg.substr(equals + 1);
  }
  return word;
}

// What the value of an option is, by the type name its help shows.
std::string wanted_value(const CLI::Option& option) {
  std::string type = option.get_type_name();
  return type.empty() ? "a value" : type;
}

bool takes_positionals(const CLI::App& app) {
  auto positionals = app.get_options([](const CLI::Option* o) { return o->get_positional(); });
  return !positionals.empty();
}

// Both there: the same inode; otherwise the same absolute name once links
// and dots are resolved ("./out.vcd" and "out.vcd" are one file).
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// The same file by device and inode (through any link), both there now.
bool same_inode(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Opens the file for writing without truncating it, as the recorder will
// later; a file that was not there before is removed again. A FIFO or a
// socket is refused: a recorder would wait on it, silently, for a reader.
std::string check_writable(const std::string& path) {
  struct stat st {};
  bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return "'" + path + "' is a directory";
  if (existed && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    return "'" + path + "' is a FIFO or socket; give a file (or a device such as /dev/null)";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write '" + path + "': " + std::strerror(errno);
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
  return {};
}

// A name that promises another format: "x.jpg" for a PNG. A name without
// an extension (a device, a pipe) is taken as it is, and so is any name for
// a file of no particular format.
std::string check_extension(const std::string& path, const std::string& format) {
  if (format.empty()) return {};
  std::string extension = std::filesystem::path(path).extension().string();
  std::string wanted = "." + format;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string given = extension;
  std::transform(given.begin(), given.end(), given.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension.empty() || given == wanted) return {};
  return "'" + path + "': the file is a " + format + "; give a name ending in " + wanted;
}

}  // namespace

std::string check_option_forms(const CLI::App& app, int argc, const char* const* argv) {
  bool positionals = takes_positionals(app);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;  // the rest are words
    if (arg.size() < 2 || arg[0] != '-') {
      if (!positionals) return "'" + arg + "': not an option (options start with --)";
      continue;
    }
    Word word = split_word(arg);
    const CLI::Option* option = app.get_option_no_throw(word.name);
    if (!option) return word.name + ": no such option (see --help)";
    if (!takes_value(*option)) {
      if (word.has_value) return word.name + ": takes no value";
      continue;
    }
    if (!word.has_value) {
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
        return word.name + ": needs " + wanted_value(*option);
      }
      word.value = argv[++i];
    }
    if (word.value.empty()) return word.name + ": needs " + wanted_value(*option) + ", not an empty value";
  }
  return {};
}

std::string describe_parse_error(const CLI::ParseError& error) {
  std::string what = error.what();
  // CLI11 words its messages for its own developers; keep only its first line.
  std::size_t end = what.find('\n');
  return end == std::string::npos ? what : what.substr(0, end);
}

void lay_out_help(CLI::App& app, const std::string& help_line) {
  app.set_help_flag("-h,--help", help_line);
  std::size_t widest = 0;
  for (const CLI::Option* option : app.get_options()) {
    std::string shown = option->get_name(false, true) + " " + option->get_type_name();
    widest = std::max(widest, shown.size());
  }
  app.get_formatter()->column_width(widest + 4);
}

std::string version_text(const std::string& program) {
  return program + " " + kProjectVersion + " (built from git " + kGitDescription + ")\n";
}

std::string check_output_files(const std::vector<OutputFile>& files, const std::vector<OutputFile>& inputs) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].path.empty()) continue;
    for (const OutputFile& input : inputs) {
      if (!input.path.empty() && same_inode(files[i].path, input.path))
        return files[i].option + ": '" + files[i].path + "' is " + input.format + ", which the run reads";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (files[i].rewritten && files[j].rewritten) continue;
      if (!files[j].path.empty() && same_file(files[i].path, files[j].path)) {
        return files[i].option + ": '" + files[i].path + "' is already the file of " + files[j].option;
      }
    }
    std::string why = check_extension(files[i].path, files[i].format);
    if (why.empty()) why = check_writable(files[i].path);
    if (!why.empty()) return files[i].option + ": " + why;
  }
  return {};
}

bool parse_duration(const std::string& text, double bare_unit, double max, double* seconds) {
  auto ends_with = [&](const char* unit) {
    std::size_t n = std::strlen(unit);
    return text.size() > n && text.compare(text.size() - n, n, unit) == 0;
  };
  double unit = ends_with("ms") ? 1e-3 : ends_with("s") ? 1.0 : bare_unit;
  std::string number = text.substr(0, text.size() - (ends_with("ms") ? 2 : ends_with("s") ? 1 : 0));
  // Decimal only: strtod would take hexadecimal, "inf" and leading blanks too.
  if (number.empty() || unit == 0 || !(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.') ||
      number.find_first_not_of("0123456789.eE+-") != std::string::npos)
    return false;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(number.c_str(), &end) * unit;
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value < 0 || value > max) return false;
  *seconds = value;
  return true;
}

}  // namespace sim::runner
