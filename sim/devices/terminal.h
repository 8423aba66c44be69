// The serial peer on UART2: what a person at a terminal, a pipe or a script
// types, and where the firmware's console output goes.
//
// Input is a queue of bytes offered to the UART, which takes each at line
// rate, one per character time at its configured rate; none is dropped: while
// the FIFO is full or the receiver is off, the next byte waits (flow control,
// not overrun). Output goes to a sink (the runner's stdout or pty) with its
// time and is also kept as a transcript for tests.
//
// An input stream (the runner's piped standard input) is typed from time 0
// ahead of everything queued, and pulled one chunk at a time just when the
// line needs its next byte: however long the stream, only one chunk waits
// here, and however its writer is timed, the bytes reach the line alike.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "sim/engine/clock.h"
#include "sim/peripherals/uart.h"

namespace sim {

class State;

// Sees every byte on the line, both ways, at the time it went out or arrived.
class LineTap {
 public:
  virtual ~LineTap() = default;
  virtual void byte_sent(std::uint8_t byte, Cycles at) = 0;      // by the firmware
  virtual void byte_received(std::uint8_t byte, Cycles at) = 0;  // by the firmware, whole in its FIFO
};

class Terminal : public UartPeer {
 public:
  using OutputSink = std::function<void(std::uint8_t byte, Cycles at)>;

  Terminal(Clock& clock, Uart& uart);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Types `bytes` behind any input still waiting, starting now.
  void queue_input(std::string_view bytes);
  // Types `bytes` at `when` (or now, if that has passed), behind any earlier
  // input still waiting.
  void queue_input_at(Cycles when, std::string_view bytes);
  // Types the bytes `stream` gives ahead of everything queued. It is called
  // when the line needs a byte and none is waiting, may block for it, and
  // returns the next bytes, or nothing once the stream has ended.
  using InputStream = std::function<std::string()>;
  void set_input_stream(InputStream stream);
  // Bytes typed but not yet in the receive FIFO (the one on the line included).
  std::size_t input_waiting() const { return input_.size() + (streamed_.size() - streamed_at_); }
  // What was typed and not yet taken is dropped: a replay types it again
  // from the input log, which has each byte where the board took it.
  void drop_pending_input();
  // While paused the stream is not read (a stretch replayed from the log).
  void pause_stream(bool paused) { stream_paused_ = paused; }

  // Told of every byte the UART took, with the cycle its character started
  // on the line: the console input of a run as the board took it.
  using TakenListener = std::function<void(std::uint8_t byte, Cycles started)>;
  void set_taken_listener(TakenListener listener) { logged_ = std::move(listener); }

  void set_output_sink(OutputSink sink) { sink_ = std::move(sink); }
  // Told after each byte typed has gone to the receiver (a scenario's probe).
  void set_input_taken(std::function<void()> taken) { taken_ = std::move(taken); }
  void set_tap(LineTap* tap) { tap_ = tap; }
  const std::string& transcript() const { return transcript_; }
  // How many bytes the console has shown since power-on (carried, unlike the
  // transcript: a run resumed from a snapshot counts on from there).
  std::uint64_t bytes_shown() const { return shown_; }
  // What was typed and not yet taken (the transcript is what the run showed,
  // no state). The stream itself is the run's: a resumed run's own.
  void carry(State& state);
  void clear_transcript() { transcript_.clear(); }

  // UartPeer
  void line_byte(std::uint8_t byte, Cycles at) override;
  bool has_byte(Cycles now) override;
  std::uint8_t take_byte() override;

 private:
  struct Typed {
    std::uint8_t byte;
    Cycles not_before;
  };

  bool stream_has_byte();
  static void on_wake(void* self) { static_cast<Terminal*>(self)->uart_.offer(); }

  Clock& clock_;
  Uart& uart_;
  Event wake_;
  std::deque<Typed> input_;
  InputStream stream_;       // empty once it has ended
  std::string streamed_;     // the chunk pulled last
  std::size_t streamed_at_ = 0;
  bool head_streamed_ = false;  // the byte on offer is the stream's
  Cycles offered_at_ = 0;       // when the character on the line started
  TakenListener logged_;  // the run's input log
  OutputSink sink_;
  std::function<void()> taken_;
  LineTap* tap_ = nullptr;
  std::string transcript_;
  bool stream_paused_ = false;
  std::uint64_t shown_ = 0;
};

}  // namespace sim
