// The core's own state, listed beside its fields so that the two stay together.
#include "sim/engine/state.h"
#include "sim/m4k/core.h"

namespace sim::m4k {

void Core::carry(State& state) {
  state.fields(r_, hi_, lo_, pc_, npc_, delay_slot_, redirect_, ll_bit_, waiting_, mdu_ready_, stop_reason_, cp0_,
               request_level_, request_vector_, interrupt_ready_, now_, limit_, pause_at_, instructions_, exceptions_,
               interrupts_, exit_status_, last_exception_, ram_exec_, entries_, depth_, vector_stats_, ram_);
  if (state.loading()) state_loaded();
}

// Everything derived from the state carried is worked out again as it is
// needed; a state loaded is no stop being resumed from.
void Core::state_loaded() {
  fetch_span_ = fetch_words_ = 0;
  forget_poll();
  pass_checks_ = false;
  update_checking();
}

}  // namespace sim::m4k
