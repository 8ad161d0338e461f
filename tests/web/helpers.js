// What the browser tests share: a static server for the built page, headless
// Chromium (Debian's, through playwright-core), a WAV tone for the fake
// microphone, and the readouts and bar heights read off the screen.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');
const site = process.env.TARVEK_WEB_SITE || path.join(root, 'build-web', 'site');
const chromiumPath = process.env.TARVEK_CHROMIUM || '/usr/bin/chromium';

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

// Serves the site folder on a free port; resolves to {url, close}.
function serve(folder = site) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(folder, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(folder) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

// A mono 16-bit WAV of a sine: a whole number of cycles, so it loops cleanly.
function writeToneWav(file, hz, amplitude, seconds = 2, rate = 48000) {
  const n = Math.round(seconds * rate);
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; ++i) {
    data.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);  // PCM
  header.writeUInt16LE(1, 22);  // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tarvek-web-'));
}

// Flags for a closed network and an unattended browser. With a microphone
// file the fake capture device plays it and the permission is granted.
function launch({ microphoneFile } = {}) {
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
  ];
  if (microphoneFile) {
    args.push('--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${microphoneFile}`);
  } else {
    args.push('--use-fake-device-for-media-stream');
  }
  return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

// A fresh page (own storage) that records console errors, failed requests
// and uncaught exceptions.
async function openPage(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 960 } });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('exception: ' + e.message));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()} ${r.url()}`); });
  await page.goto(url);
  await page.evaluate(() => window.tarvek.ready);
  return { page, context, problems };
}

const rows = (page) => page.evaluate(() => window.tarvek.textScreen());

// Waits until the text screen's row (1-based) matches, or fails after ms.
async function waitForRow(page, row, pattern, ms = 5000) {
  const end = Date.now() + ms;
  let last = '';
  while (Date.now() < end) {
    const screen = await rows(page);
    last = screen[row - 1] || '';
    if (pattern.test(last)) return last;
    await page.waitForTimeout(50);
  }
  throw new Error(`row ${row} never matched ${pattern}: "${last.trimEnd()}"`);
}

// The peak readout (row 35): its frequency in Hz.
async function peakHz(page) {
  const line = await waitForRow(page, 35, /\d+Hz/);
  return Number(/(\d+)Hz/.exec(line)[1]);
}

// The top row of the highest bar: the first row, below the scope, holding
// a pixel of the bars' colour. Runs in the page on the canvas, or on a PNG
// (a native screenshot) given as bytes.
async function barTop(page, png) {
  return page.evaluate(async (bytes) => {
    let width, height, data;
    if (bytes) {
      const blob = new Blob([new Uint8Array(bytes)], { type: 'image/png' });
      const bitmap = await createImageBitmap(blob);
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      ({ width, height } = bitmap);
      data = g.getImageData(0, 0, width, height).data;
    } else {
      const c = document.getElementById('canvas');
      ({ width, height } = c);
      data = c.getContext('2d').getImageData(0, 0, width, height).data;
    }
    for (let y = 300; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const i = (y * width + x) * 4;
        if (data[i] === 0xC2 && data[i + 1] === 0xFF && data[i + 2] === 0x00) return y;
      }
    }
    return -1;
  }, png ? Array.from(png) : null);
}

module.exports = { root, site, serve, writeToneWav, tempDir, launch, openPage, rows, waitForRow, peakHz, barTop };
