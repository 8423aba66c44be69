// The sound device's side of the tone: the page posts blocks of samples at
// the device's rate, already resampled by the board's tone stream; this plays
// them in order. The queue only bridges the jitter between the page's frames
// and the device's quanta: it starts once kStartSeconds are queued, drops the
// oldest beyond kMaxSeconds, and plays silence while it is empty.
const kStartSeconds = 0.05;
const kMaxSeconds = 0.25;

class TonePlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];   // Float32Arrays, oldest first
    this.offset = 0;    // samples of blocks[0] already played
    this.queued = 0;    // samples queued, from offset on
    this.started = false;
    this.port.onmessage = (event) => this.enqueue(event.data);
  }

  enqueue(block) {
    this.blocks.push(block);
    this.queued += block.length;
    while (this.queued - this.blocks[0].length + this.offset > kMaxSeconds * sampleRate) {
      this.queued -= this.blocks[0].length - this.offset;
      this.blocks.shift();
      this.offset = 0;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.started && this.queued < kStartSeconds * sampleRate) {
      out.fill(0);
      return true;
    }
    this.started = true;
    let i = 0;
    while (i < out.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const n = Math.min(out.length - i, block.length - this.offset);
      out.set(block.subarray(this.offset, this.offset + n), i);
      i += n, this.offset += n, this.queued -= n;
      if (this.offset === block.length) this.blocks.shift(), this.offset = 0;
    }
    if (i < out.length) {  // ran dry: silence, and wait to refill
      out.fill(0, i);
      this.started = false;
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor('tone-player', TonePlayer);
