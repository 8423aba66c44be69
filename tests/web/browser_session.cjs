// The board's page in a real browser, for the browser tests and the speed
// benchmark: build/web/ served on 127.0.0.1 by a small static server, and
// Debian's Chromium (or the one named by $CHROMIUM, else the first on PATH)
// driven headless by playwright-core from the build's npm install.
//   const session = await openPage('basic_console');
//   session.page (in session.context), session.requests (every URL asked for), session.problems
//   (console errors and page errors), await session.close()
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const webDir = path.join(root, 'build', 'web');
const { chromium } = require(path.join(root, 'build', 'npm', 'node_modules', 'playwright-core'));

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.elf': 'application/octet-stream',
};

// Serves build/web/ as any static host would; resolves to the server once it listens.
function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(webDir, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(webDir + path.sep)) return response.writeHead(403).end();
    fs.readFile(file, (error, body) => {
      if (error) return response.writeHead(404).end();
      response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
      response.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

// Flags that keep Chromium off the network: this machine reaches no host but
// its own, and the page must not either.
const kQuietFlags = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
];

async function openPage(program, { viewport = { width: 1280, height: 760 } } = {}) {
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args: kQuietFlags });
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const requests = [];
  const problems = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(`${origin}/index.html?program=${program}`);
  await page.evaluate(() => window.board.ready);
  return {
    page,
    context,
    origin,
    requests,
    problems,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { openPage, root };
