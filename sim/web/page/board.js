// The board's page: runs a chip image on the board compiled to WebAssembly
// (board_module.js, from sim/web/) in slices paced to the wall clock, and
// shows what it produces: the panel on the canvas, the console in the
// terminal, RA0 on the lamp, the tone on the sound device. The person's
// keys, clicks and typing go back to the board between two slices.
//
// window.board is the page's interface for scripts and tests:
//   ready              a promise, settled once the image runs (or failed to load)
//   consoleText()      everything the console has shown, as the firmware sent it
//   simulatedSeconds() the board's time since power-on
//   type(text)         typed at the terminal (into UART2 at line rate)
//   press(key, ms)     a keypad key ('0'..'9', '*', '#', 'shift') held for ms
//   runUnpaced(s)      runs s simulated seconds as fast as it can; the wall ms
//   slices()           how many slices the real-time pacing has run (what an idle board costs the page)
//   recordSound(s)     a promise of s seconds of the sound stream {rate, samples}
'use strict';

(() => {
  const kSoundRate = 48000;          // asked of the sound device, as the window does
  const kMaxLagSeconds = 0.1;        // further behind than this, pacing starts afresh
  const kSliceSeconds = 0.01;        // simulated time between two looks at the console
  const kFrameBudgetMs = 40;         // simulation per animation frame, at most
  const kRateIntervalMs = 500;       // the sim/wall ratio's window
  const kMaxSoundPullSeconds = 0.25; // more simulated time between two pulls is not all played
  const kShiftName = 's';            // the shift button's name for the module
  const kShiftBit = 12;              // and its bit in web_keys_held()

  const $ = (selector) => document.querySelector(selector);
  const programs = [...$('#program').options].map((o) => o.value);
  const wanted = new URLSearchParams(location.search).get('program') || programs[0];

  let module = null;
  let running = false;
  let looping = false;            // a frame is asked for
  let ended = false;
  let wallBase = 0, cycleBase = 0;  // pacing: the board's clock was at cycle cycleBase at wall time wallBase
  let hz = 0;                       // the board's cycles per simulated second
  let rateWall = 0, rateSim = 0, ratio = 0;
  let consoleText = '';
  let audio = null;               // {context, node} once the first click has started the sound
  let lastSoundPull = 0, soundCarry = 0;  // simulated seconds, device frames
  let recording = null;           // {samples, wanted, resolve} while recordSound() listens
  let screenshots = 0;
  let slices = 0;                 // slices the real-time pacing has run
  const decoder = new TextDecoder('latin1');
  const encoder = new TextEncoder();

  const terminal = new Terminal({ rows: 24, cols: 80, fontSize: 13, cursorBlink: true, scrollback: 2000 });
  terminal.open($('#terminal'));

  // ---- status line ----
  // What stops the board (a load that failed, the image's end) takes the
  // status line's place; a note (an upload refused, no sound) stands beside it.
  function showError(text) {
    $('#status').textContent = text;
    $('#status').classList.add('error');
  }
  const note = (text) => ($('#note').textContent = text);

  function updateStatus(now) {
    if (ended || !module) return;
    const sim = module._web_seconds();
    if (now - rateWall >= kRateIntervalMs) {
      if (rateWall > 0) ratio = (sim - rateSim) / ((now - rateWall) / 1000);
      rateWall = now, rateSim = sim;
    }
    let tone;
    if (!audio) tone = 'off (click to start the sound)';
    else if ($('#mute').getAttribute('aria-pressed') === 'true') tone = 'muted';
    else tone = module._web_tone_playing() ? 'playing' : 'silent';
    const shownRatio = ratio > 0 ? ratio.toFixed(2) : '--';
    $('#status').textContent = `t = ${sim.toFixed(2)} s   sim/wall ${shownRatio}   tone ${tone}`;
  }

  // ---- memory of the module ----
  function withBytes(bytes, use) {
    const at = module._malloc(Math.max(bytes.length, 1));
    module.HEAPU8.set(bytes, at);
    try {
      return use(at, bytes.length);
    } finally {
      module._free(at);
    }
  }
  const lastError = () => module.UTF8ToString(module._web_error());

  // ---- what the board produced ----
  function takeConsoleOutput() {
    const size = module._web_output();
    if (size === 0) return;
    const at = module._web_output_data();
    const bytes = module.HEAPU8.slice(at, at + size);
    consoleText += decoder.decode(bytes);
    terminal.write(bytes);
  }

  const panel = $('#panel').getContext('2d');
  function drawPanel(force) {
    if (!module._web_refresh_panel(force ? 1 : 0)) return;
    const at = module._web_panel_rgba();
    const pixels = new Uint8ClampedArray(module.HEAPU8.buffer, at, 240 * 320 * 4);
    panel.putImageData(new ImageData(new Uint8ClampedArray(pixels), 240, 320), 0, 0);
  }

  const keyButtons = [...document.querySelectorAll('#keypad [data-key]')];
  function drawControls() {
    const held = module._web_keys_held();
    for (const button of keyButtons) {
      const name = button.dataset.key;
      const bit = name === 'shift' ? kShiftBit : '0123456789*#'.indexOf(name);
      button.classList.toggle('held', (held >> bit & 1) === 1);
    }
    const on = module._web_led() === 1;
    $('#led').classList.toggle('on', on);
    $('#led').setAttribute('aria-label', on ? 'RA0 on' : 'RA0 off');
  }

  // The tone at the device's rate, as much as simulated time has passed since
  // the last pull: its pitch is the board's whatever the host's speed, and the
  // sound device's queue (tone-worklet.js) takes up the difference between
  // simulated and wall time.
  function pullSound() {
    const sim = module._web_seconds();
    let frames = Math.max(0, sim - lastSoundPull) * kSoundRate + soundCarry;
    lastSoundPull = sim;
    frames = Math.min(frames, kMaxSoundPullSeconds * kSoundRate);
    const whole = Math.floor(frames);
    soundCarry = frames - whole;
    if (whole <= 0) return;
    const at = module._web_pull_sound(whole);
    const samples = new Float32Array(module.HEAPU8.buffer, at, whole).slice();
    if (recording) {
      recording.samples.push(samples.slice());
      recording.count += whole;
      if (recording.count >= recording.wanted) finishRecording();
    }
    if (audio) audio.node.port.postMessage(samples, [samples.buffer]);
  }

  function finishRecording() {
    const all = new Float32Array(recording.count);
    let at = 0;
    for (const part of recording.samples) all.set(part, at), at += part.length;
    recording.resolve({ rate: kSoundRate, samples: Array.from(all) });
    recording = null;
  }

  function afterSlices(now) {
    takeConsoleOutput();
    drawPanel(false);
    drawControls();
    pullSound();
    updateStatus(now);
  }

  // ---- running ----
  // Pacing counts whole cycles: a target in seconds, rounded to a cycle by
  // the board, could lie a hair beyond the clock for ever.
  function rebase(now) {
    wallBase = now;
    cycleBase = module._web_cycles();
  }

  // One slice, up to `cycle`; false once the image has ended, which the
  // status line says.
  function runTo(cycle) {
    if (module._web_run_to(cycle)) return true;
    ended = true;
    takeConsoleOutput();
    drawPanel(false);
    showError(`${wanted}: the firmware stopped: ${module.UTF8ToString(module._web_ending())} (reset starts it again)`);
    return false;
  }

  // Real-time pacing: each frame runs the board up to the wall clock. A
  // hidden tab gets no frames, so its board stands still; when it is shown
  // again (or after any long stall) pacing starts from the present.
  function frame(now) {
    looping = false;
    if (!running) return;
    let target = cycleBase + Math.floor(((now - wallBase) / 1000) * hz);
    if (target - module._web_cycles() > kMaxLagSeconds * hz) {
      rebase(now);
      target = cycleBase;
    }
    const started = performance.now();
    const slice = Math.round(kSliceSeconds * hz);
    let cycle = module._web_cycles();
    while (cycle < target && !ended && performance.now() - started < kFrameBudgetMs) {
      if (!runTo(Math.min(target, cycle + slice))) break;
      cycle = module._web_cycles();
      slices += 1;
    }
    afterSlices(now);
    if (!ended) nextFrame();
  }

  // One chain of frames, however often the board is started again.
  function nextFrame() {
    if (looping) return;
    looping = true;
    requestAnimationFrame(frame);
  }

  function start() {
    running = true;
    ended = false;
    rebase(performance.now());
    nextFrame();
  }

  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && module) rebase(performance.now());
  });

  function runUnpaced(seconds) {
    const to = module._web_cycles() + Math.round(seconds * hz);
    const slice = Math.round(kSliceSeconds * hz);
    const started = performance.now();
    for (let cycle = module._web_cycles(); cycle < to && !ended; cycle = module._web_cycles()) {
      if (!runTo(Math.min(to, cycle + slice))) break;
      takeConsoleOutput();
    }
    const wallMs = performance.now() - started;
    afterSlices(performance.now());
    rebase(performance.now());
    return wallMs;
  }

  // ---- sound: starts on the first click or key, as browsers require ----
  let soundAsked = false;
  async function startSound() {
    if (soundAsked) return;
    soundAsked = true;
    try {
      if (!window.isSecureContext) throw new Error('browsers play it only on pages served over HTTPS or from this computer');
      const context = new AudioContext({ sampleRate: kSoundRate });
      await context.audioWorklet.addModule('tone-worklet.js');
      const node = new AudioWorkletNode(context, 'tone-player');
      node.connect(context.destination);
      await context.resume();
      audio = { context, node };
    } catch (error) {
      note(`no sound: ${error.message}`);
    }
  }
  document.addEventListener('pointerdown', startSound, { capture: true });
  document.addEventListener('keydown', startSound, { capture: true });

  $('#mute').addEventListener('click', () => {
    const muted = $('#mute').getAttribute('aria-pressed') !== 'true';
    $('#mute').setAttribute('aria-pressed', String(muted));
    if (module) module._web_set_muted(muted ? 1 : 0);
  });

  // ---- keypad: buttons held with the mouse or a finger, and the keyboard ----
  const moduleName = (key) => (key === 'shift' ? kShiftName : key).charCodeAt(0);
  function hold(key, down) {
    if (module && !ended) module._web_hold_key(moduleName(key), down ? 1 : 0);
  }

  for (const button of keyButtons) {
    const key = button.dataset.key;
    let pointer = null;
    button.addEventListener('pointerdown', (event) => {
      if (pointer !== null) return;
      pointer = event.pointerId;
      button.setPointerCapture(pointer);
      hold(key, true);
      event.preventDefault();
    });
    const release = (event) => {
      if (pointer !== event.pointerId) return;
      pointer = null;
      hold(key, false);
    };
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // The keyboard presses keypad keys as in the window, unless the terminal
  // has the focus (then it types).
  const keyboardHeld = new Map();  // event.code -> key
  function keypadKeyOf(event) {
    if (event.key === 'Shift') return 'shift';
    return '0123456789*#'.includes(event.key) && event.key.length === 1 ? event.key : null;
  }
  const terminalFocused = () => $('#terminal').contains(document.activeElement);
  document.addEventListener('keydown', (event) => {
    if (event.repeat || terminalFocused() || keyboardHeld.has(event.code)) return;
    if (event.target instanceof HTMLSelectElement) return;
    const key = keypadKeyOf(event);
    if (!key) return;
    keyboardHeld.set(event.code, key);
    hold(key, true);
    event.preventDefault();
  });
  document.addEventListener('keyup', (event) => {
    const key = keyboardHeld.get(event.code);
    if (key === undefined) return;
    keyboardHeld.delete(event.code);
    hold(key, false);
  });
  window.addEventListener('blur', () => {
    for (const key of keyboardHeld.values()) hold(key, false);
    keyboardHeld.clear();
  });

  // ---- console ----
  function type(text) {
    if (module) withBytes(encoder.encode(text), (at, size) => module._web_type(at, size));
  }
  terminal.onData(type);

  // ---- the header's controls ----
  $('#program').value = programs.includes(wanted) ? wanted : programs[0];
  $('#program').addEventListener('change', () => {
    location.search = `?program=${encodeURIComponent($('#program').value)}`;
  });

  $('#reset').addEventListener('click', () => {
    if (!module) return;
    module._web_reset();
    $('#status').classList.remove('error');
    note('');
    drawPanel(true);
    start();
  });

  $('#upload').addEventListener('change', async () => {
    const file = $('#upload').files[0];
    $('#upload').value = '';
    if (!file || !module) return;
    // Refused from its size, as the menu does, before a byte is read.
    if (!module._web_upload_fits(file.size)) return note(`upload of ${file.name} refused: ${lastError()}`);
    const bytes = new Uint8Array(await file.arrayBuffer());
    const ok = withBytes(bytes, (at, size) => module._web_upload(at, size));
    note(ok ? `${file.name} typed into the console` : `upload of ${file.name} refused: ${lastError()}`);
  });

  $('#screenshot').addEventListener('click', () => {
    $('#panel').toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `${wanted}-panel-${++screenshots}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  });

  // Fits the panel at the largest whole scale (at most 3) beside the keypad
  // and the terminal.
  function fitPanel() {
    const side = $('#side').getBoundingClientRect().width;
    const room = Math.min((window.innerWidth - side - 40) / 240, (window.innerHeight - 70) / 320);
    $('#panel').style.setProperty('--scale', String(Math.max(1, Math.min(3, Math.floor(room)))));
  }
  window.addEventListener('resize', fitPanel);
  fitPanel();

  // ---- loading ----
  async function load() {
    if (!programs.includes(wanted)) {
      throw new Error(`no program '${wanted}'; the page runs ${programs.join(', ')}`);
    }
    const [loaded, response] = await Promise.all([createBoardModule(), fetch(`${wanted}.elf`)]);
    if (!response.ok) throw new Error(`${wanted}.elf: ${response.status} ${response.statusText}`);
    const image = new Uint8Array(await response.arrayBuffer());
    module = loaded;
    module._web_open(kSoundRate);
    hz = module._web_cycles_per_second();
    const name = encoder.encode(`${wanted}\0`);
    const ok = withBytes(image, (at, size) => withBytes(name, (nameAt) => module._web_load(nameAt, at, size)));
    if (!ok) throw new Error(`${wanted}.elf: ${lastError()}`);
    document.title = `${wanted} on the simulated board`;
    drawPanel(true);
    start();
  }

  window.board = {
    ready: load().catch((error) => {
      showError(error.message);
      throw error;
    }),
    consoleText: () => consoleText,
    simulatedSeconds: () => (module ? module._web_seconds() : 0),
    type,
    press(key, ms = 100) {
      if (!module || !module._web_press_key(moduleName(String(key)), ms)) {
        throw new Error(`press: ${module ? lastError() : 'the board is not loaded'}`);
      }
    },
    runUnpaced,
    slices: () => slices,
    recordSound(seconds) {
      return new Promise((resolve) => {
        recording = { samples: [], count: 0, wanted: Math.round(seconds * kSoundRate), resolve };
      });
    },
  };
})();
