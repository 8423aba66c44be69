// The board's state as one stream of bytes, for snapshots and for going back
// in the debugger. Each model lists the fields that make its state once, in
// carry(State&), and the same list writes them, reads them back, or describes
// their layout: the layout's fingerprint goes into a snapshot, so that a
// build whose models hold other fields refuses a snapshot it cannot read.
// What a model only shows of a run (a transcript, kept samples, a history of
// commands) is no state and is not carried; neither is its wiring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/engine/clock.h"

namespace sim {

class State {
 public:
  enum class Mode { kSave, kLoad, kLayout };

  // Appends the fields carried to `out`.
  static State saving(std::vector<std::uint8_t>& out) { return State(Mode::kSave, &out, nullptr, 0); }
  // Reads them from [data, data + size); failed() once it runs short.
  static State loading(const std::uint8_t* data, std::size_t size) { return State(Mode::kLoad, nullptr, data, size); }
  // Touches nothing: only the fields' kinds and sizes, in their order.
  static State describing() { return State(Mode::kLayout, nullptr, nullptr, 0); }

  Mode mode() const { return mode_; }
  bool loading() const { return mode_ == Mode::kLoad; }
  // A load that ran short, or met a length longer than what is left.
  bool failed() const { return failed_; }
  std::size_t left() const { return size_ - at_; }
  std::uint64_t layout() const { return layout_; }

  template <class T>
  State& operator()(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "carry a model's plain fields, or give its type a carry()");
    note(1, sizeof(T));
    bytes(&value, sizeof(T));
    return *this;
  }
  template <class T>
  State& operator()(std::vector<T>& items) {
    return sequence(items);
  }
  template <class T>
  State& operator()(std::deque<T>& items) {
    return sequence(items);
  }
  State& operator()(std::string& text) { return sequence(text); }
  template <class K, class V>
  State& operator()(std::map<K, V>& map) {
    std::uint64_t n = map.size();
    note(3, 0);
    length(n, sizeof(K));
    if (mode_ == Mode::kSave) {
      for (auto& [key, value] : map) {
        K k = key;
        (*this)(k)(value);
      }
    } else if (mode_ == Mode::kLoad) {
      map.clear();
      for (std::uint64_t i = 0; i < n && !failed_; ++i) {
        K k{};
        V v{};
        (*this)(k)(v);
        map[k] = v;
      }
    }
    return *this;
  }
  // An event: whether it is armed and when it is due. Loaded after the
  // clock's own time, it is armed again or cancelled.
  State& operator()(Event& event) {
    note(4, 0);
    bool pending = event.pending();
    Cycles when = event.when();
    bytes(&pending, sizeof pending);
    bytes(&when, sizeof when);
    if (mode_ == Mode::kLoad && !failed_) {
      if (pending) event.schedule_at(when);
      else event.cancel();
    }
    return *this;
  }
  template <class... Fields>
  State& fields(Fields&... fields) {
    ((*this)(fields), ...);
    return *this;
  }

 private:
  State(Mode mode, std::vector<std::uint8_t>* out, const std::uint8_t* in, std::size_t size)
      : mode_(mode), out_(out), in_(in), size_(size) {}

  // The layout: a fingerprint of each field's kind and size in turn.
  void note(std::uint64_t kind, std::uint64_t size) {
    layout_ = (layout_ ^ (kind << 56 | size)) * 0x100000001b3ull;
  }
  void bytes(void* data, std::size_t n) {
    if (n == 0) return;  // an empty sequence's data may be null
    switch (mode_) {
      case Mode::kSave: {
        auto* p = static_cast<const std::uint8_t*>(data);
        out_->insert(out_->end(), p, p + n);
        break;
      }
      case Mode::kLoad:
        if (failed_ || n > left()) {
          failed_ = true;
          return;
        }
        std::memcpy(data, in_ + at_, n);
        at_ += n;
        break;
      case Mode::kLayout: break;
    }
  }
  // A sequence's length, checked on loading against what is left: each
  // element takes at least `least` bytes.
  void length(std::uint64_t& n, std::size_t least) {
    bytes(&n, sizeof n);
    if (mode_ == Mode::kLoad && !failed_ && least > 0 && n > left() / least) failed_ = true;
  }
  template <class Sequence>
  State& sequence(Sequence& items) {
    using T = typename Sequence::value_type;
    note(2, sizeof(T));
    std::uint64_t n = items.size();
    length(n, std::is_trivially_copyable_v<T> ? sizeof(T) : 1);
    if (mode_ == Mode::kLoad) {
      if (failed_) return *this;
      items.resize(static_cast<std::size_t>(n));
    }
    if (mode_ == Mode::kLayout) return *this;
    if constexpr (std::is_trivially_copyable_v<T> && !std::is_same_v<Sequence, std::deque<T>>) {
      bytes(items.data(), items.size() * sizeof(T));
    } else {
      for (T& item : items) (*this)(item);
    }
    return *this;
  }

  Mode mode_;
  std::vector<std::uint8_t>* out_;
  const std::uint8_t* in_;
  std::size_t size_, at_ = 0;
  bool failed_ = false;
  std::uint64_t layout_ = 0xcbf29ce484222325ull;
};

}  // namespace sim
