#include "sim/probes/pin_recorder.h"

#include <cerrno>
#include <cstring>

namespace sim {

const std::vector<TracedPin> kDefaultTrace = {
    {wiring::kStatus, "RA0_status"},     {wiring::kTftCs, "RB1_tft_cs"},
    {wiring::kDacCs, "RB4_dac_cs"},      {wiring::kExpanderCs, "RB9_expander_cs"},
    {wiring::kTftDc, "RB0_tft_dc"},      {wiring::kTftReset, "RB2_tft_reset"},
};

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

bool VcdWriter::open(const std::string& path, const std::vector<TracedPin>& pins, const PinReader& levels,
                     Cycles now, std::string* error) {
  if (pins.empty() || pins.size() > 90) {
    if (error) *error = "a trace needs between 1 and 90 pins";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    if (error) *error = "cannot write trace file '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (file_) std::fclose(file_);
  file_ = f;
  pins_ = pins;
  std::fprintf(file_, "$timescale 1 ns $end\n$scope module board $end\n");
  for (size_t i = 0; i < pins_.size(); ++i)
    std::fprintf(file_, "$var wire 1 %c %s $end\n", id_of(static_cast<int>(i)), pins_[i].name);
  std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n");
  last_stamp_ = now;
  std::fprintf(file_, "#%llu\n$dumpvars\n", static_cast<unsigned long long>(now * kNsPerCycle));
  for (size_t i = 0; i < pins_.size(); ++i)
    std::fprintf(file_, "%d%c\n", levels.level(pins_[i].pin) ? 1 : 0, id_of(static_cast<int>(i)));
  std::fprintf(file_, "$end\n");
  return true;
}

int VcdWriter::index_of(Pin pin) const {
  for (size_t i = 0; i < pins_.size(); ++i)
    if (pins_[i].pin == pin) return static_cast<int>(i);
  return -1;
}

void VcdWriter::stamp(Cycles at) {
  if (at == last_stamp_) return;
  last_stamp_ = at;
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(at * kNsPerCycle));
}

void VcdWriter::pin_changed(Pin pin, bool level, Cycles at) {
  if (!file_) return;
  int index = index_of(pin);
  if (index < 0) return;
  stamp(at);
  std::fprintf(file_, "%d%c\n", level ? 1 : 0, id_of(index));
}

void VcdWriter::close(Cycles now) {
  if (!file_) return;
  stamp(now);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace sim
