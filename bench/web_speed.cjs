// The board's page in headless Chromium, unpaced: simulated seconds per wall
// second of basic_console's chip image from power-on with a 440 Hz tone
// (f 440 typed at time 0), one line per run.
//   node bench/web_speed.cjs [SECONDS [RUNS]]     (default 10 s, 1 run)
// Needs build/web/ (scripts/web.sh --build); scripts/web-bench.sh runs it
// beside the native `board` runner.
'use strict';

const { openPage } = require('../tests/web/browser_session.cjs');

async function main() {
  const seconds = Number(process.argv[2] || 10);
  const runs = Number(process.argv[3] || 1);
  if (!(seconds > 0) || !Number.isInteger(runs) || runs < 1) {
    console.error('usage: node bench/web_speed.cjs [SECONDS [RUNS]]');
    process.exit(2);
  }
  const session = await openPage('basic_console');
  try {
    for (let r = 0; r < runs; ++r) {
      await session.page.click('#reset');
      const wallMs = await session.page.evaluate((s) => {
        window.board.type('f 440\r');
        return window.board.runUnpaced(s);
      }, seconds);
      const text = await session.page.evaluate(() => window.board.consoleText());
      if (!text.includes('DDS increment')) throw new Error('the tone was not set');
      console.log(`web ${(seconds / (wallMs / 1000)).toFixed(3)}`);
    }
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(`web_speed: ${error.message}`);
  process.exit(1);
});
