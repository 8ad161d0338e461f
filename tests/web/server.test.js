// scripts/web.sh's server: each of the page's files compressed as the
// browser asks, the same bytes once decoded, with its own type.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn } = require('node:child_process');
const h = require('./helpers');

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForServer(url, server, ms = 120000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (server.exitCode !== null) throw new Error(`web.sh ended with status ${server.exitCode}`);
    try {
      await fetch(url);
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  throw new Error('web.sh never answered');
}

const decoders = { gzip: zlib.gunzipSync, br: zlib.brotliDecompressSync, identity: (b) => b };
const cases = [
  // file, Accept-Encoding, the Content-Encoding expected, the type
  ['tarvek.wasm', 'gzip', 'gzip', 'application/wasm'],
  ['tarvek.wasm', 'gzip, deflate, br', 'br', 'application/wasm'],
  ['tarvek.js', 'gzip', 'gzip', 'javascript'],
  ['page.js', 'br', 'br', 'javascript'],
  ['index.html', 'gzip, br', 'br', 'text/html'],
  ['style.css', 'gzip', 'gzip', 'text/css'],
  ['tarvek.wasm', 'identity', 'identity', 'application/wasm'],
];

test('web.sh serves the page\'s files compressed as asked, the same once decoded', async (t) => {
  const port = await freePort();
  const server = spawn('bash', [path.join(h.root, 'scripts/web.sh')],
    { env: { ...process.env, PORT: String(port) }, stdio: ['ignore', 'ignore', 'inherit'], detached: true });
  t.after(() => { try { process.kill(-server.pid); } catch { /* already gone */ } });
  const url = `http://127.0.0.1:${port}/`;
  await waitForServer(url, server);
  for (const [file, accept, encoding, type] of cases) {
    // node's fetch decodes by itself: ask with a plain request instead.
    const res = await new Promise((resolve, reject) => {
      require('node:http').get(url + file, { headers: { 'Accept-Encoding': accept } }, (r) => {
        const chunks = [];
        r.on('data', (c) => chunks.push(c));
        r.on('end', () => resolve({ headers: r.headers, status: r.statusCode, body: Buffer.concat(chunks) }));
      }).on('error', reject);
    });
    const what = `${file} with Accept-Encoding: ${accept}`;
    assert.strictEqual(res.status, 200, what);
    assert.strictEqual(res.headers['content-encoding'] || 'identity', encoding, what);
    assert.match(res.headers['content-type'] || '', new RegExp(type), what);
    const original = fs.readFileSync(path.join(h.site, file));
    assert.ok(decoders[encoding](res.body).equals(original), `${what}: the bytes differ once decoded`);
    if (encoding !== 'identity') assert.ok(res.body.length < original.length, `${what}: not smaller`);
  }
});
