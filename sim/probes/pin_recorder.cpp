/*
 * Takes pin level changes as they are reported and either keeps them in memory or writes them out
 * as a VCD trace. On the file side a trace must be opened first, which fixes the pin list and
 * dumps their starting levels. After that each change of a listed pin becomes a time stamp, if the
 * time has moved, and a value line. Closing adds a last stamp and gathers write errors; the first
 * error silences all later output.
 */
#include "sim/probes/pin_recorder.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace sim {

const std::vector<TracedPin> kDefaultTrace = {
    {wiring::kStatus, "RA0_status"},     {wiring::kTftCs, "RB1_tft_cs"},
    {wiring::kDacCs, "RB4_dac_cs"},      {wiring::kExpanderCs, "RB9_expander_cs"},
    {wiring::kTftDc, "RB0_tft_dc"},      {wiring::kTftReset, "RB2_tft_reset"},
};

namespace {
std::string port_pin(const TracedPin& traced) {
  std::string full = traced.name;
  // "RB4_dac_cs" has its underscore at index 3, so this gives "RB4"; a name with no underscore
  // comes back whole, since find then returns npos.
  return full.substr(0, full.find('_'));
}
}  // namespace

const TracedPin* traced_pin(const std::string& name) {
  for (const TracedPin& traced : kDefaultTrace)
    if (name == traced.name || name == port_pin(traced)) return &traced;
  return nullptr;
}

std::string traced_pin_names() {
  std::string names;
  for (const TracedPin& traced : kDefaultTrace) names += (names.empty() ? "" : ", ") + port_pin(traced);
  return names;
}

bool PinRecorder::wanted(Pin pin) const {
  if (pins_.empty()) return true;
  for (Pin p : pins_)
    if (p == pin) return true;
  return false;
}

void PinRecorder::pin_changed(Pin pin, bool level, Cycles at) {
  if (wanted(pin)) changes_.push_back(PinChange{pin, level, at});
}

std::vector<PinChange> PinRecorder::changes_of(Pin pin) const {
  std::vector<PinChange> out;
  for (const PinChange& c : changes_)
    if (c.pin == pin) out.push_back(c);
  return out;
}

VcdWriter::~VcdWriter() {
  if (file_) std::fclose(file_);
}

namespace {
// VCD identifiers: one printable character per signal, from '!'.
char id_of(int index) { return static_cast<char>('!' + index); }
}  // namespace

bool VcdWriter::start(const std::string& path, const char* mode, const std::vector<TracedPin>& pins,
                      std::string* error) {
  // Identifiers run up from '!' (33), so 90 pins end at index 89, code 122 or 'z', still within
  // printable ASCII.
  if (pins.empty() || pins.size() > 90) {
    if (error) *error = "a trace needs between 1 and 90 pins";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) {
    if (error) *error = "cannot write trace file '" + path + "': " + std::strerror(errno);
    return false;
  }
  // The old file is closed only once the new one has opened, so a failed start leaves a running
  // trace as it was.
  if (file_) std::fclose(file_);
  file_ = f;
  path_ = path;
  error_.clear();
  pins_ = pins;
  return true;
}

// At the start of a trace the levels are its initial dump; after a reset they
// are the changes the reset made.
void VcdWriter::dump_levels(const PinReader& levels, Cycles now, bool initial) {
  // Remembering this stamp lets a change in the same cycle follow the dump without a second time
  // line.
  last_stamp_ = origin_ + now;
  put(initial ? "#%llu\n$dumpvars\n" : "#%llu\n", static_cast<unsigned long long>(last_stamp_ * kNsPerCycle));
  for (size_t i = 0; i < pins_.size(); ++i)
    put("%d%c\n", levels.level(pins_[i].pin) ? 1 : 0, id_of(static_cast<int>(i)));
  if (initial) put("$end\n");
}

bool VcdWriter::open(const std::string& path, const std::vector<TracedPin>& pins, const PinReader& levels,
                     Cycles now, std::string* error) {
  if (!start(path, "w", pins, error)) return false;
  origin_ = 0;
  put("$timescale 1 ns $end\n$scope module board $end\n");
  for (size_t i = 0; i < pins_.size(); ++i)
    put("$var wire 1 %c %s $end\n", id_of(static_cast<int>(i)), pins_[i].name);
  put("$upscope $end\n$enddefinitions $end\n");
  dump_levels(levels, now, true);
  return true;
}

bool VcdWriter::open_to_continue(const std::string& path, const std::vector<TracedPin>& pins,
                                 const PinReader& levels, Cycles origin, Cycles now, std::string* error) {
  if (!start(path, "a", pins, error)) return false;
  // Must be set before dump_levels, which adds it to `now`.
  origin_ = origin;
  dump_levels(levels, now, false);
  return true;
}

int VcdWriter::index_of(Pin pin) const {
  for (size_t i = 0; i < pins_.size(); ++i)
    if (pins_[i].pin == pin) return static_cast<int>(i);
  return -1;
}

void VcdWriter::stamp(Cycles at) {
  // With an origin of 1000, a change at cycle 40 is trace cycle 1040 and is written as #26000 at
  // 25 ns per cycle.
  at += origin_;
  if (at == last_stamp_) return;
  last_stamp_ = at;
  put("#%llu\n", static_cast<unsigned long long>(at * kNsPerCycle));
}

void VcdWriter::pin_changed(Pin pin, bool level, Cycles at) {
  if (!file_) return;
  int index = index_of(pin);
  if (index < 0) return;
  stamp(at);
  put("%d%c\n", level ? 1 : 0, id_of(index));
}

void VcdWriter::put(const char* format, ...) {
  if (!error_.empty()) return;
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(file_, format, args);
  va_end(args);
  if (written < 0) fail();
}

void VcdWriter::fail() {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
}

void VcdWriter::close(Cycles now) {
  if (!file_) return;
  stamp(now);
  // Cleared so that a stale errno is not given as the cause; if ferror reports an earlier failure
  // and errno stays 0, fail() falls back to EIO.
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) fail();
  if (std::fclose(file_) != 0) fail();
  // From here pin_changed and a second close return early, and the destructor does not close the
  // file again.
  file_ = nullptr;
}

}  // namespace sim
