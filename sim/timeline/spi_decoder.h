// What the SPI transactions said, in the words of the device they were for:
// the panel's commands (names, address windows, the pixel count of a memory
// write), the DAC's words (channel and level) or the expander's register
// accesses, each framed by the device's chip select. Each decoder gives a
// short name for the slice and its details as a JSON object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/panel.h"
#include "sim/peripherals/spi.h"

namespace sim::timeline {

struct Decoded {
  std::string name;
  std::string args;  // a JSON object
  Cycles start, end;
};

// Fed a device's frames and the edges of its select; gives its transactions
// as they end.
class TransactionDecoder {
 public:
  virtual ~TransactionDecoder() = default;
  virtual void selected(Cycles at) = 0;
  // A frame while the select is low; `data` is the panel's D/C level at its end.
  virtual void frame(const SpiFrame& frame, bool data) = 0;
  // The select rose: the transactions that ended with it.
  virtual std::vector<Decoded> deselected(Cycles at) = 0;
  // The run ends: what is still open, drawn as far as it got.
  virtual std::vector<Decoded> finish(Cycles at) = 0;
};

// The panel frames each command byte and each parameter word with a select
// pulse of its own: its transactions are its commands, from the pulse of the
// command byte to the last one of its data.
// Pixels are counted in the panel's pixel format as it stands.
std::unique_ptr<TransactionDecoder> panel_decoder(const Panel& panel);
// One transaction a select pulse.
std::unique_ptr<TransactionDecoder> dac_decoder();
std::unique_ptr<TransactionDecoder> expander_decoder();

}  // namespace sim::timeline
