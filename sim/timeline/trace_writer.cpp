#include "sim/timeline/trace_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace sim::timeline {
namespace {

constexpr std::string_view kHead = "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[";

std::string cannot(const char* what, const std::string& path) {
  return std::string("cannot ") + what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

TraceWriter::TraceWriter() { intern("\"?\""); }  // kNoName

TraceWriter::~TraceWriter() { close(); }

std::string TraceWriter::quoted(std::string_view text) {
  // Bytes that are no UTF-8 (a console's binary) are written as U+FFFD.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An earlier run's file is replaced rather than emptied: the kernel takes a
// while to let go of a file of a gigabyte, and ext4 writes a file that was
// emptied and written again out to the disk when it is closed. The old file
// is unlinked but held open, and the writer's thread closes it, which lets
// it go. Where it cannot be unlinked it is emptied as usual.
bool TraceWriter::open(const std::string& path, std::uint64_t limit, std::string* error) {
  close();
  int old = -1;
  struct stat file;
  if (::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_size > 0 &&
      (old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) >= 0 && ::unlink(path.c_str()) != 0)
    ::close(old), old = -1;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = cannot("write", path);
    if (old >= 0) ::close(old);
    return false;
  }
  events_ = dropped_ = 0, start_length_ = 0;
  auto text = std::make_unique<TraceText>(fd, path, true, names_.get());
  text->let_go_first(old);
  text->put_raw(kHead);
  return start(std::move(text), limit, error);
}

bool TraceWriter::open_to_continue(const std::string& path, std::uint64_t limit, const Handover& from,
                                   std::string* error) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(from.end_of_events)) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
    *error = cannot("go on with", path);
    if (fd >= 0) ::close(fd);
    return false;
  }
  events_ = from.events, dropped_ = from.dropped, start_length_ = from.end_of_events;
  return start(std::make_unique<TraceText>(fd, path, events_ == 0, names_.get()), limit, error);
}

// The text is the thread's from here on, until it stops.
bool TraceWriter::start(std::unique_ptr<TraceText> text, std::uint64_t limit, std::string* error) {
  TraceText* on_thread = text.get();
  if (!behind_.start([on_thread](const std::uint64_t* words, std::size_t count) { on_thread->take(words, count); },
                     error)) {
    ::close(text->fd());
    return false;
  }
  text_ = std::move(text);
  fd_ = text_->fd(), limit_ = limit, error_.clear();
  end_of_events_ = start_length_;
  cursor_ = behind_.chunk(), chunk_end_ = cursor_ + behind_.chunk_words();
  return true;
}

void TraceWriter::close() {
  if (fd_ < 0) return;
  stores_done();
  behind_.hand_over(static_cast<std::size_t>(cursor_ - behind_.chunk()));
  behind_.stop();
  end_of_events_ = start_length_ + text_->flush();  // the file's length now
  text_->put_raw("\n],\"otherData\":{\"events\":\"" + std::to_string(events_) + "\",\"dropped_events\":\"" +
                 std::to_string(dropped_) + "\"}}\n");
  text_->flush();
  error_ = text_->error();
  errno = 0;
  if (::close(fd_) != 0 && error_.empty()) error_ = "cannot close " + text_->path() + ": " + std::strerror(errno);
  text_.reset();
  fd_ = -1, limit_ = 0;
  cursor_ = chunk_end_ = nullptr;
}

// Past kMostNames names, the later ones all show as the first, "?".
TraceWriter::Name TraceWriter::intern(std::string quoted_name) {
  if (interned_.size() == kMostNames) return {kNoName};
  const std::string& kept = interned_.emplace_back(std::move(quoted_name));
  const auto number = static_cast<std::uint32_t>(interned_.size() - 1);
  names_[number] = {kept.data(), static_cast<std::uint32_t>(kept.size())};
  return {number};
}

bool TraceWriter::at_limit(Cycles at) {
  if (fd_ < 0) return false;
  ++dropped_;
  if (events_ >= limit_) return false;
  ++events_;  // the last place goes to the note; the event is the first dropped
  put_words(EventRecord::head(Phase::kLimitNote, 0, 0, kNoName), at, 0);
  return false;
}

void TraceWriter::put_record(Phase phase, int track, Cycles at, std::uint64_t span, std::string_view name,
                             std::string_view args) {
  const std::size_t words = EventRecord::inline_words(name.size() + args.size());
  if (static_cast<std::size_t>(chunk_end_ - cursor_) < words) next_chunk(words);
  cursor_[0] = EventRecord::head(phase, EventRecord::kInline, track16(track), 0);
  cursor_[1] = at, cursor_[2] = span;
  cursor_[3] = name.size() | std::uint64_t{args.size()} << 32;
  char* bytes = reinterpret_cast<char*>(cursor_ + EventRecord::kWords + 1);
  name.copy(bytes, name.size());
  args.copy(bytes + name.size(), args.size());
  cursor_ += words;
}

void TraceWriter::next_chunk(std::size_t at_least) {
  stores_done();
  behind_.hand_over(static_cast<std::size_t>(cursor_ - behind_.chunk()), at_least);
  cursor_ = behind_.chunk(), chunk_end_ = cursor_ + behind_.chunk_words();
}

void TraceWriter::slice(int track, std::string_view name, Cycles start, Cycles end, std::string_view args) {
  if (take_place(start)) put_record(Phase::kSlice, track, start, length(start, end), name, args);
}

void TraceWriter::instant(int track, std::string_view name, Cycles at, std::string_view args) {
  if (take_place(at)) put_record(Phase::kInstant, track, at, 0, name, args);
}

// A viewer lists the tracks by their sort index, which is their id.
void TraceWriter::name_track(int track, std::string_view name) {
  if (take_place(0)) {
    put_record(Phase::kMetadata, track, 0, 0, "\"thread_name\"", "{\"name\":" + std::string(name) + "}");
  }
  if (take_place(0)) {
    put_record(Phase::kMetadata, track, 0, 0, "\"thread_sort_index\"",
               "{\"sort_index\":" + std::to_string(track) + "}");
  }
}

void TraceWriter::name_process(std::string_view name) {
  if (take_place(0)) put_record(Phase::kMetadata, 0, 0, 0, "\"process_name\"", "{\"name\":" + std::string(name) + "}");
}

}  // namespace sim::timeline
