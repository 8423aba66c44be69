// The board's page in headless Chromium: basic_console's chip image on the
// board compiled to WebAssembly, driven as a person would (typing in the
// terminal, clicking the keypad) and checked on what the firmware shows and
// sounds. Needs build/web/ (scripts/web.sh --build) and the host build's
// basic_console, whose screenshot the panel is compared with.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');

const { openPage, root } = require('./browser_session.cjs');

const kHostProgram = path.join(root, 'build', 'host', 'bin', 'basic_console');
const kToneHz = 438.9;  // f 440 on the DDS: the nearest its phase increment at 99.75 kHz reaches
const kTimeBandRows = 16;  // the uptime band at the top, which changes every second

let session, page;
before(async () => {
  session = await openPage('basic_console');
  page = session.page;
});
after(async () => session && session.close());

const consoleText = () => page.evaluate(() => window.board.consoleText());
const terminalText = () => page.locator('#terminal .xterm-rows').innerText();

async function waitFor(what, check, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await page.waitForTimeout(50);
  }
}

// A PNG decoded by the browser itself, kept on the page as the picture the
// panel is compared with.
function keepReference(file) {
  const url = `data:image/png;base64,${fs.readFileSync(file).toString('base64')}`;
  return page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    window.referencePixels = context.getImageData(0, 0, image.width, image.height).data;
  }, url);
}

// The rows of the panel that differ from the reference picture.
const rowsUnlikeReference = () =>
  page.evaluate(() => {
    const panel = document.querySelector('#panel').getContext('2d').getImageData(0, 0, 240, 320).data;
    const rows = [];
    for (let y = 0; y < 320; ++y) {
      for (let x = y * 960; x < (y + 1) * 960; ++x) {
        if (panel[x] !== window.referencePixels[x]) {
          rows.push(y);
          break;
        }
      }
    }
    return rows;
  });

// One pixel's red, green and blue, of the panel or of the reference.
const pixelAt = (which, x, y) =>
  page.evaluate(([which, x, y]) => {
    const pixels = which === 'panel'
      ? document.querySelector('#panel').getContext('2d').getImageData(x, y, 1, 1).data
      : window.referencePixels.slice((y * 240 + x) * 4);
    return Array.from(pixels.slice(0, 3));
  }, [which, x, y]);

// The average frequency of the longest stretch of steady periods: rising
// zero crossings, interpolated between samples, of the signal less its mean.
function toneFrequency(samples, rate) {
  const mean = samples.reduce((s, v) => s + v, 0) / samples.length;
  const crossings = [];
  for (let i = 1; i < samples.length; ++i) {
    const a = samples[i - 1] - mean, b = samples[i] - mean;
    if (a < 0 && b >= 0) crossings.push(i - 1 + a / (a - b));
  }
  assert.ok(crossings.length > 100, `only ${crossings.length} cycles in the sound`);
  const periods = crossings.slice(1).map((c, i) => c - crossings[i]);
  const median = [...periods].sort((x, y) => x - y)[periods.length >> 1];
  let best = [0, 0];
  for (let start = 0, end = 0; start < periods.length; start = end + 1) {
    for (end = start; end < periods.length && Math.abs(periods[end] - median) < 0.05 * median; ++end);
    if (end - start > best[1] - best[0]) best = [start, end];
  }
  const cycles = best[1] - best[0];
  assert.ok(cycles > 100, `no steady stretch of the tone (${cycles} cycles)`);
  return (cycles * rate) / (crossings[best[1]] - crossings[best[0]]);
}

test('the terminal shows the prompt', async () => {
  await waitFor('cmd> in the terminal', async () => (await terminalText()).includes('cmd>'));
  assert.match(await consoleText(), /cmd>/);
});

test('f 440 typed at the terminal sets the tone', async () => {
  await page.click('#terminal');
  await page.keyboard.type('f 440');
  await page.keyboard.press('Enter');
  await waitFor('the DDS increment', async () => (await terminalText()).includes('DDS increment = 18897856'));
});

// The host build's panel after `keys`, following f 440 typed at 0.5 s.
function hostScreenshot(keys) {
  const shot = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-')), 'host.png');
  execFileSync(kHostProgram, ['--send=0.5:f 440\\r', `--keys=${keys}`, '--run-for=3.5', `--screenshot=${shot}`],
               { stdio: ['ignore', 'ignore', 'inherit'] });
  return shot;
}

test('an idle board costs the page a slice or two a frame', async () => {
  const at = () => page.evaluate(() => [window.board.slices(), window.board.simulatedSeconds()]);
  const [slices0, sim0] = await at();
  await page.waitForTimeout(2000);
  const [slices1, sim1] = await at();
  assert.ok(sim1 - sim0 > 0.2, `the board ran ${(sim1 - sim0).toFixed(3)} s in 2 s`);
  // A slice is 10 ms of simulated time and a frame takes one or two: never
  // more than a few hundred a simulated second, whatever the frame rate.
  const perSecond = (slices1 - slices0) / (sim1 - sim0);
  assert.ok(perSecond < 400, `${perSecond.toFixed(0)} slices a simulated second`);
});

test('a click on key 7 shows on the panel as in the host build', async () => {
  await keepReference(hostScreenshot('1.5:7'));
  const unlike = async () => (await rowsUnlikeReference()).filter((y) => y >= kTimeBandRows);
  assert.notDeepEqual(await unlike(), [], 'the key is shown before it is pressed');

  await page.click('[data-key="7"]');
  await waitFor('the panel to show key 7 as the host build does', async () => (await unlike()).length === 0);
  // The band itself: yellow behind the uptime, in both, from the first second on.
  assert.deepEqual(await pixelAt('reference', 200, 8), [255, 255, 0]);
  await waitFor('the yellow time band', async () => (await pixelAt('panel', 200, 8)).join() === '255,255,0');
});

test('the tone of f 440 plays at 438.9 Hz', async () => {
  // The click above started the sound; the stream settles within its 80 ms latency.
  await page.waitForTimeout(500);
  const { rate, samples } = await page.evaluate(() => window.board.recordSound(3));
  const hz = toneFrequency(samples, rate);
  assert.ok(Math.abs(hz - kToneHz) < 0.5, `the tone is ${hz.toFixed(2)} Hz`);
  assert.match(await page.locator('#status').innerText(), /tone playing/);
  // The README's picture of the page (scripts/web-picture.sh): key 7 on the
  // panel, f 440 in the terminal, the tone playing.
  if (process.env.WEB_PICTURE) await page.screenshot({ path: process.env.WEB_PICTURE });
});

test('the keyboard presses keypad keys while the terminal has no focus; the screenshot is the panel', async () => {
  await page.locator('#status').click();  // the terminal loses the focus
  const typed = await consoleText();
  await keepReference(hostScreenshot('1.5:7,2.5:8'));
  const pressedAt = await page.evaluate(() => window.board.simulatedSeconds());
  await page.keyboard.press('8');
  // While a key is held the keypad thread draws its line again at every scan,
  // so a screenshot then could catch it half drawn, all the more on a slow
  // machine: the state awaited is the key let go (held at least 100 ms) and
  // its last line drawn, in simulated time, then the panel as the host build
  // shows it after key 8.
  await waitFor('the key let go and its line drawn', async () =>
    (await page.evaluate(() => window.board.simulatedSeconds())) > pressedAt + 0.3);
  await waitFor('key 8 on the panel as in the host build', async () =>
    (await rowsUnlikeReference()).every((y) => y < kTimeBandRows));
  assert.equal(await consoleText(), typed, 'the key went to the console');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
  assert.match(download.suggestedFilename(), /^basic_console-panel-\d+\.png$/);
  await keepReference(await download.path());
  const unlike = (await rowsUnlikeReference()).filter((y) => y >= kTimeBandRows);
  assert.deepEqual(unlike, [], 'the screenshot is not the panel');
});

test('simulated time keeps to the wall clock', async () => {
  const sim0 = await page.evaluate(() => window.board.simulatedSeconds());
  const wall0 = Date.now();
  await page.waitForTimeout(10000);
  const sim1 = await page.evaluate(() => window.board.simulatedSeconds());
  const ratio = (sim1 - sim0) / ((Date.now() - wall0) / 1000);
  assert.ok(ratio > 0.9 && ratio < 1.1, `simulated/wall ${ratio.toFixed(3)}`);
});

test('an upload types the program as a download; one the console cannot take is refused', async () => {
  const program = 'print a + 1 ;\n';
  await page.setInputFiles('#upload', { name: 'one.bas', mimeType: 'text/plain', buffer: Buffer.from(program) });
  await waitFor('the upload', async () => /one\.bas typed/.test(await page.locator('#note').innerText()));
  await page.evaluate(() => window.board.type('b 41\r'));
  await waitFor('the uploaded program to run', async () => /\b42\b[\s\S]*uBasic var i/.test(await consoleText()));

  await page.setInputFiles('#upload', { name: 'at.bas', mimeType: 'text/plain', buffer: Buffer.from('print 1; @') });
  await waitFor('the refusal', async () => /refused: .*holds an '@'/.test(await page.locator('#note').innerText()));
});

test('an upload larger than the menu takes is refused from its size, before it is read', async () => {
  // A sparse file of 3 GB: no disk, and a page that read it would fail or take minutes.
  const big = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-')), 'big.bas');
  fs.closeSync(fs.openSync(big, 'w'));
  fs.truncateSync(big, 3 * 2 ** 30);
  try {
    await page.setInputFiles('#upload', big);
    await waitFor('the refusal', async () =>
      (await page.locator('#note').innerText()) === 'upload of big.bas refused: it is larger than 1 MB');
  } finally {
    fs.rmSync(path.dirname(big), { recursive: true });
  }
});

test('reset starts the firmware again from power-on', async () => {
  const before = (await consoleText()).split('cmd>').length;
  await page.click('#reset');
  assert.ok((await page.evaluate(() => window.board.simulatedSeconds())) < 1);
  await waitFor('a new prompt', async () => (await consoleText()).split('cmd>').length > before);
});

test('a tab in the background stands still, and goes on without catching up', async () => {
  const other = await session.context.newPage();
  await other.bringToFront();
  await other.waitForTimeout(300);
  const hidden = await page.evaluate(() => window.board.simulatedSeconds());
  await other.waitForTimeout(2000);
  const stillHidden = await page.evaluate(() => window.board.simulatedSeconds());
  await page.bringToFront();
  await other.close();
  await page.waitForTimeout(1000);
  const shown = await page.evaluate(() => window.board.simulatedSeconds());
  assert.ok(stillHidden - hidden < 0.05, `it ran ${(stillHidden - hidden).toFixed(3)} s in the background`);
  assert.ok(shown - stillHidden < 1.5, `it ran ${(shown - stillHidden).toFixed(3)} s in 1 s once shown again`);
});

test('the page loaded without an error and asked no other host', () => {
  assert.deepEqual(session.problems, []);
  const elsewhere = session.requests.filter((url) => !url.startsWith(`${session.origin}/`) && !url.startsWith('data:'));
  assert.deepEqual(elsewhere, []);
});

// Each program's own answers, as its example scenario checks them: the
// board runs unpaced between them, so that slow start-ups cost no wall time.
test('the other programs run from the menu', { timeout: 180000 }, async () => {
  const programs = [
    { program: 'basic_console_early', shows: [/start/, /done/], command: 'f 440\r', answer: /DDS increment = 18897856/ },
    { program: 'sched_demo', shows: [/cmd>/], command: 'f 440\r', answer: /DDS increment = 18897856/ },
    { program: 'sched_bench', shows: [/cmd>/], command: 'c\r', answer: /counts 1,2,3,total/ },
  ];
  const runUntil = async (what, pattern) => {
    for (let k = 0; k < 30 && !pattern.test(await consoleText()); ++k) await page.evaluate(() => window.board.runUnpaced(0.5));
    assert.match(await consoleText(), pattern, `${what}: ${JSON.stringify((await consoleText()).slice(-200))}`);
  };
  for (const { program, shows, command, answer } of programs) {
    await Promise.all([page.waitForURL(`**/index.html?program=${program}`), page.selectOption('#program', program)]);
    await page.evaluate(() => window.board.ready);
    for (const pattern of shows) await runUntil(`${program} shows ${pattern}`, pattern);
    await page.evaluate((text) => window.board.type(text), command);
    await runUntil(`${program} answers ${JSON.stringify(command)}`, answer);
    assert.doesNotMatch(await page.locator('#status').innerText(), /stopped|no program/);
  }
  assert.deepEqual(session.problems, []);
});

// The board counts whole cycles: slices whose seconds fall a hair beyond a
// cycle once asked for the same cycle for ever, and the tab froze.
test('runUnpaced returns for any fraction of a second', { timeout: 120000 }, async () => {
  const ran = await page.evaluate(() => {
    const from = window.board.simulatedSeconds();
    const steps = [0.1, 0.11, 0.0123, 1 / 3, 0.1 + 1e-9, 2e-8, 0.07];
    for (const s of steps) window.board.runUnpaced(s);
    return [window.board.simulatedSeconds() - from, steps.reduce((a, b) => a + b)];
  });
  assert.ok(Math.abs(ran[0] - ran[1]) < 1e-4, `ran ${ran[0]} s of ${ran[1]} s`);
});

test('a tap on a touch screen holds a key', async () => {
  const touch = await session.context.browser().newContext({ hasTouch: true, viewport: { width: 800, height: 900 } });
  try {
    const phone = await touch.newPage();
    await phone.goto(`${session.origin}/index.html?program=basic_console`);
    await phone.evaluate(() => window.board.ready);
    const lit = () =>
      phone.evaluate(() => {
        const d = document.querySelector('#panel').getContext('2d').getImageData(0, 16, 240, 304).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) n += d[i] + d[i + 1] + d[i + 2] > 0 && d[i] + d[i + 1] + d[i + 2] < 765;
        return n;
      });
    await phone.waitForFunction(() => window.board.simulatedSeconds() > 0.5);
    assert.equal(await lit(), 0);
    await phone.tap('[data-key="5"]');
    const deadline = Date.now() + 15000;
    while ((await lit()) === 0) {
      assert.ok(Date.now() < deadline, 'key 5 never showed on the panel');
      await phone.waitForTimeout(50);
    }
  } finally {
    await touch.close();
  }
});

test('a program the page does not have is named, with the ones it has', async () => {
  await page.goto(`${session.origin}/index.html?program=nonesuch`);
  await waitFor('the message', async () =>
    /no program 'nonesuch'; the page runs basic_console, basic_console_early, sched_demo, sched_bench/.test(
      await page.locator('#status').innerText()));
});
