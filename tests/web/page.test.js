// The browser edition in headless Chromium: the page, the microphone, a
// picked file, the keys, the help page, the end of a run, and failures.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const h = require('./helpers');

const nativeBuild = process.env.TARVEK_NATIVE_BUILD || path.join(h.root, 'build');
const nativeBinary = path.join(nativeBuild, 'tarvek');
const bin = 22222.2 / 1024;  // Hz per FFT bin at the default rate

let server, browser, tmp;

before(async () => {
  assert.ok(fs.existsSync(path.join(h.site, 'tarvek.wasm')), `no page built in ${h.site} (scripts/web.sh)`);
  tmp = h.tempDir();
  server = await h.serve();
  browser = await h.launch({ microphoneFile: h.writeToneWav(path.join(tmp, 'mic-1000.wav'), 1000, 0.5) });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

// The native program headless with the same keys: its final text cells (as
// --trace-text replays them) and its screenshot.
function nativeRun(args) {
  const trace = path.join(tmp, 'native-text.txt');
  const shot = path.join(tmp, 'native.png');
  const run = spawnSync(nativeBinary, ['--headless', ...args, '--trace-text', trace, '--screenshot', shot],
    { cwd: path.join(nativeBuild, 'run'), encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const grid = [];
  for (const line of fs.readFileSync(trace, 'utf8').split('\n')) {
    const f = line.split(' ');
    if (f.length !== 5) continue;
    const [col, row, ch] = [Number(f[1]), Number(f[2]), parseInt(f[4], 16)];
    while (grid.length < row) grid.push(Array(80).fill(' '));
    grid[row - 1][col - 1] = ch === 0 ? ' ' : String.fromCharCode(ch);
  }
  return { rows: grid.map((r) => r.join('')), png: fs.readFileSync(shot) };
}

test('the page loads without a console error, with its icon and the title row', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  await h.waitForRow(page, 1, /Tarvek V1\.22 - audio spectrum analyser/);
  const icon = await page.evaluate(() => fetch('icon.svg').then((r) => r.status));
  assert.equal(icon, 200);
  assert.equal(await page.evaluate(() => window.tarvek.status()), null);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the microphone\'s 1 kHz tone shows the peak readout and bar of a native tone:1000', async (t) => {
  const { page, context, problems } = await h.openPage(browser, server.url);
  await page.waitForTimeout(1000);
  await page.evaluate(() => window.tarvek.keys('P'));
  await h.waitForRow(page, 36, /ON/);
  await page.waitForTimeout(1200);  // the bars rise and settle
  const hz = await h.peakHz(page);
  assert.ok(Math.abs(hz - 1000) <= bin, `peak ${hz} Hz`);
  // The bars of a steady tone alternate between two heights from frame to
  // frame, natively too: sample a second of them.
  const webSamples = [];
  for (let i = 0; i < 16; ++i) {
    webSamples.push(await h.barTop(page));
    await page.waitForTimeout(70);
  }
  const webTops = new Set(webSamples);
  assert.ok(webSamples.every((y) => y > 300), 'no bar on the screen');
  if (!fs.existsSync(nativeBinary)) {
    t.diagnostic(`no native build in ${nativeBuild}: the comparison with it is skipped`);
  } else {
    const nativeTops = new Set();
    let nativeHz = 0;
    for (const frames of ['60', '61']) {
      const native = nativeRun(['--line', 'tone:1000,0.5', '--mic', 'silence', '--keys', '@5 P', '--frames', frames]);
      nativeHz = Number(/(\d+)Hz/.exec(native.rows[34])[1]);
      nativeTops.add(await h.barTop(page, native.png));
    }
    t.diagnostic(`peak: web ${hz} Hz, native ${nativeHz} Hz; bar tops: web ${[...webTops]}, native ${[...nativeTops]}`);
    assert.ok(Math.abs(hz - nativeHz) <= bin, `web ${hz} Hz, native ${nativeHz} Hz`);
    const near = (y, set) => [...set].some((n) => Math.abs(n - y) <= 2);
    // In real time a frame may take its samples at another point of the
    // tone than a native run in virtual time does: the heights stay between
    // the native ones. A frame the page's thread was late for may find the
    // microphone's ring short (silence, as on the desktop).
    const [low, high] = [Math.min(...nativeTops) - 2, Math.max(...nativeTops) + 2];
    const matching = webSamples.filter((y) => y >= low && y <= high).length;
    assert.ok(matching >= webSamples.length * 0.75, `web bar tops ${webSamples}, native ${[...nativeTops]}`);
    assert.ok(near(Math.min(...nativeTops), webTops), `the tallest native bar (${Math.min(...nativeTops)}) never showed`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('a picked file with another tone is heard on another input, a dropped one on the line', async () => {
  const wav = h.writeToneWav(path.join(tmp, 'picked-3000.wav'), 3000, 0.5, 1, 44100);
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  await page.selectOption('select[name=cd-kind]', 'file');
  await page.setInputFiles('input[name=cd-file]', wav);
  await page.waitForFunction(() => /Ready: picked-3000\.wav/.test(document.getElementById('state').textContent));
  await page.click('#inputs button[type=submit]');
  await page.waitForFunction(() => /Running/.test(document.getElementById('state').textContent));
  assert.match(await page.evaluate(() => location.search), /cd=file%3Apicked-3000\.wav/);
  await page.evaluate(() => window.tarvek.keys('C @5 P'));
  await h.waitForRow(page, 25, /CD/);
  await h.waitForRow(page, 36, /ON/);
  await page.waitForTimeout(1000);
  const hz = await h.peakHz(page);
  assert.ok(Math.abs(hz - 3000) <= bin, `peak ${hz} Hz`);
  // A file dropped on the screen goes to the line input.
  const dropped = fs.readFileSync(h.writeToneWav(path.join(tmp, 'dropped-2000.wav'), 2000, 0.5, 1, 32000));
  await page.evaluate(async (bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped-2000.wav', { type: 'audio/wav' }));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, Array.from(dropped));
  await page.waitForFunction(() => /line=file%3Adropped-2000\.wav/.test(location.search));
  await page.waitForFunction(() => /Running/.test(document.getElementById('state').textContent));
  await page.evaluate(() => window.tarvek.keys('@5 P'));
  await h.waitForRow(page, 25, /LINE/);
  await h.waitForRow(page, 36, /ON/);
  await page.waitForTimeout(1000);
  const droppedHz = await h.peakHz(page);
  assert.ok(Math.abs(droppedHz - 2000) <= bin, `dropped file's peak ${droppedHz} Hz`);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a file the browser cannot decode is named on the state line and the inputs keep their sources', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence&cd=tone:3000');
  await page.waitForFunction(() => /Running/.test(document.getElementById('state').textContent));
  const damaged = path.join(tmp, 'damaged.wav');
  fs.writeFileSync(damaged, Buffer.concat([Buffer.from('RIFF\x24\x00\x00\x00WAVEfmt '), Buffer.alloc(40, 0xee)]));
  const cases = [
    { what: 'picked', name: 'damaged.wav', reason: /cannot decode damaged\.wav: \S/ },
    { what: 'dropped', name: 'garbage.mp3', bytes: Array.from(Buffer.alloc(3000, 0x5a)), reason: /cannot decode garbage\.mp3: \S/ },
    { what: 'dropped', name: 'empty.wav', bytes: [], reason: /cannot decode empty\.wav: the file is empty/ },
  ];
  for (const c of cases) {
    if (c.what === 'picked') {
      await page.selectOption('select[name=cd-kind]', 'file');
      await page.setInputFiles('input[name=cd-file]', damaged);
    } else {
      await page.evaluate(async ({ name, bytes }) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], name, { type: 'audio/wav' }));
        document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
      }, c);
    }
    await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('state').textContent),
      c.reason.source, { timeout: 5000 });
    assert.equal(await page.evaluate(() => location.search), '?line=silence&mic=silence&cd=tone:3000', c.name);
    assert.equal(await page.evaluate(() => window.tarvek.status()), null, c.name + ': the run goes on');
  }
  // Apply and start again keeps the CD input's tone: no file was decoded for it.
  await page.click('#inputs button[type=submit]');
  await page.waitForFunction(() => /Running/.test(document.getElementById('state').textContent));
  assert.match(await page.evaluate(() => location.search), /cd=tone%3A3000/);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the desktop\'s options are refused by name, and a huge benchmark leaves the page answering', async () => {
  for (const [query, named] of [['frames=5', /--frames means nothing in this page/],
    ['screenshot=a.png&clock=virtual&line=silence', /--screenshot and --clock mean nothing in this page/],
    ['capture-stall=1&capture-wait=100&list-wait=100',
      /--capture-stall, --capture-wait and --list-wait mean nothing in this page/]]) {
    const { page, context } = await h.openPage(browser, server.url + '?' + query);
    await page.waitForFunction(() => window.tarvek.status() !== null);
    assert.equal(await page.evaluate(() => window.tarvek.status()), 64, query);
    assert.match(await page.textContent('#output'), named, query);
    await context.close();
  }
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url + '?bench=100000000');
  await page.waitForFunction(() => /Benchmark/.test(document.getElementById('state').textContent));
  let slowest = 0;
  while (!(await page.evaluate(() => window.tarvek.benchmark))) {
    const start = Date.now();
    await page.evaluate(() => 1);
    slowest = Math.max(slowest, Date.now() - start);
    await page.waitForTimeout(50);
  }
  assert.ok(slowest < 1000, `the page took ${slowest} ms to answer`);
  assert.match(await page.textContent('#state'), /Benchmark of 2000 frames \(at most 2000 in a page\)/);
  await context.close();
});

test('F2, the cursor keys and a pan change the readouts as on the desktop', async (t) => {
  const script = 'F2 @2 x x x @2 Alt+X @2 Right Right @2 Up @2 PgUp @2 E';
  const { page, context } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  // Typed the way a user types them: key presses on the focused canvas.
  await page.focus('#canvas');
  for (const key of ['F2', 'x', 'x', 'x', 'Alt+x', 'ArrowRight', 'ArrowRight', 'ArrowUp', 'PageUp', 'e']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(60);
  }
  await h.waitForRow(page, 29, /Expanded/);
  const web = await h.rows(page);
  assert.match(web[22], /Lines\s+256/);
  if (!fs.existsSync(nativeBinary)) {
    t.diagnostic('no native build: the comparison with it is skipped');
  } else {
    const native = nativeRun(['--line', 'silence', '--mic', 'silence', '--keys', script, '--frames', '40']);
    // The settings table and the frequency axis, row by row.
    for (const row of [23, 25, 27, 29, 32]) assert.equal(web[row - 1], native.rows[row - 1], `row ${row}`);
  }
  await context.close();
});

test('tarvek.spectrum() gives the last frame as --trace-spectrum does: the tone\'s bin the highest', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=tone:2170.14&mic=silence&keys=P');
  await page.waitForFunction(() => { const s = window.tarvek.spectrum(); return s !== null && s.peak !== null; });
  const s = await page.evaluate(() => window.tarvek.spectrum());
  assert.deepEqual([s.rate, s.mode, s.bars, s.pan, s.input], [22222, 0, 512, 0, 'line']);
  assert.equal(s.height.length, 512);
  assert.equal(s.bin[s.height.indexOf(Math.max(...s.height))], 100);
  assert.equal(s.height[0], 0);  // the DC bar is hidden
  assert.equal(s.peak, 2170);
  assert.deepEqual(problems, []);
  await context.close();
});

test('tarvek.stats() splits each frame\'s time into the program\'s, the painting\'s and the upload\'s', async () => {
  // The parts lie within the time between the frame waits: a part that took
  // in a wait, or the start-up, would be a large share of a 16.7 ms frame.
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=tone:1000&mic=silence');
  await page.waitForFunction(() => window.tarvek.stats().frames >= 60);
  const s = await page.evaluate(() => window.tarvek.stats());
  assert.ok(s.programMsPerFrame > 0 && s.paintMsPerFrame > 0 && s.uploadMsPerFrame > 0, JSON.stringify(s));
  const parts = s.programMsPerFrame + s.paintMsPerFrame + s.uploadMsPerFrame;
  assert.ok(parts <= s.busyMsPerFrame * 1.05 + 0.1, JSON.stringify(s));
  assert.ok(s.busyMsPerFrame < 8, JSON.stringify(s));
  assert.deepEqual(problems, []);
  await context.close();
});

test('?unpaced runs the frames back to back in virtual time, a display frame of it each', async () => {
  // For the benchmark: the frames wait for no display, and the clock moves
  // by 16.667 ms a boundary as a native headless run's does.
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=tone:2170.14&mic=silence&keys=P&unpaced');
  await page.waitForFunction(() => { const s = window.tarvek.spectrum(); return s !== null && s.peak !== null; });
  const first = await page.evaluate(() => window.tarvek.spectrum());
  await page.waitForTimeout(1000);
  const [last, stats] = await page.evaluate(() => [window.tarvek.spectrum(), window.tarvek.stats()]);
  assert.ok(stats.framesPerSecond > 200, JSON.stringify(stats));
  const frames = last.frame - first.frame;
  assert.ok(frames > 200, `${frames} frames`);
  assert.equal(Math.round((last.ms - first.ms) * 1000), frames * 16667);
  assert.equal(last.peak, 2170);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the spectrum CSV button downloads the frames since it was pressed, the tone\'s bin the highest', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=tone:2170.14&mic=silence');
  await page.click('#spectrum-csv');
  const from = await page.evaluate(() => window.tarvek.stats().frames);
  await page.waitForFunction((f) => window.tarvek.stats().frames >= f + 10, from);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#spectrum-csv')]);
  assert.match(download.suggestedFilename(), /^tarvek-spectrum-\d{8}-\d{6}\.csv$/);
  const lines = fs.readFileSync(await download.path(), 'utf8').split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.shift(), 'frame,ms,rate,mode,pan,bars,bar,bin,hz,height,cursor_bin,cursor_hz,peak,input');
  const frames = new Map();
  for (const line of lines) {
    const f = line.split(',');
    assert.equal(f.length, 14, line);
    for (const i of [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]) assert.ok(Number.isFinite(Number(f[i])), line);
    assert.equal(f[13], 'line');
    if (!frames.has(f[0])) frames.set(f[0], []);
    frames.get(f[0]).push(f);
  }
  assert.ok(frames.size >= 10, `${frames.size} frames`);
  for (const [number, bars] of frames) {
    assert.equal(bars.length, 512, `frame ${number}`);
    const heights = bars.map((b) => Number(b[9]));
    assert.equal(bars[heights.indexOf(Math.max(...heights))][7], '100', `frame ${number}`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

// The chunks of a RIFF WAVE file: { id: bytes }.
function wavChunks(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.equal(bytes.readUInt32LE(4), bytes.length - 8);
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
  const chunks = {};
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 4);
    chunks[bytes.toString('latin1', at, at + 4)] = bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size % 2);
  }
  return chunks;
}

test('the Record WAV button downloads what the card heard: one channel of floats at its rate', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=tone:1000,0.5&mic=silence');
  await page.waitForFunction(() => window.tarvek.stats().frames >= 5);
  await page.click('#record-wav');
  assert.equal(await page.textContent('#record-wav'), 'Save recording');
  const from = await page.evaluate(() => window.tarvek.stats().frames);
  await page.waitForFunction((f) => window.tarvek.stats().frames >= f + 20, from);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#record-wav')]);
  assert.match(download.suggestedFilename(), /^tarvek-\d{8}-\d{6}\.wav$/);
  assert.equal(await page.textContent('#record-wav'), 'Record WAV');
  const chunks = wavChunks(fs.readFileSync(await download.path()));
  const fmt = chunks['fmt '];
  assert.deepEqual([fmt.readUInt16LE(0), fmt.readUInt16LE(2), fmt.readUInt32LE(4), fmt.readUInt16LE(14)],
    [3, 1, 22222, 32]);  // IEEE float, one channel, the card's rate, 32 bits
  const data = chunks.data;
  const samples = data.length / 4;
  assert.ok(samples > 20 * 300, `${samples} samples`);
  let peak = 0;
  for (let i = 0; i < samples; ++i) peak = Math.max(peak, Math.abs(data.readFloatLE(4 * i)));
  assert.ok(peak > 0.49 && peak <= 0.5, `the tone's peak is ${peak}`);  // before the mixer's volume
  assert.equal(chunks.tvkr, undefined);  // a recording from mid-run cannot be replayed
  assert.deepEqual(problems, []);
  await context.close();
});

test('the main + and - change the volume as the keypad\'s do, unless exact-keys', async () => {
  const volume = async (page) => Number(/IN Volume\s+(\d+)/.exec((await h.rows(page))[24])[1]);
  for (const [query, moves] of [['', true], ['&exact-keys', false]]) {
    const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence' + query);
    await h.waitForRow(page, 25, /IN Volume\s+\d+/);
    const before = await volume(page);
    await page.focus('#canvas');
    for (const key of ['Equal', 'Equal', 'Shift+Equal']) await page.keyboard.press(key);
    await page.waitForTimeout(300);
    assert.equal(await volume(page) !== before, moves, `main + with "${query}"`);
    // The keypad's + is the program's own key either way.
    await page.keyboard.press('NumpadAdd');
    await page.waitForFunction((v) => !new RegExp(`IN Volume\\s+${v}\\b`).test(window.tarvek.textScreen()[24]),
      moves ? before + 3 : before);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test('at phone widths nothing scrolls sideways and the screen takes the width', async () => {
  for (const width of [320, 360, 390]) {
    const context = await browser.newContext({ viewport: { width, height: 780 } });
    const page = await context.newPage();
    await page.goto(server.url + '?line=silence&mic=silence');
    await page.evaluate(() => window.tarvek.ready);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), width, `${width} px`);
    const box = await page.locator('#canvas').boundingBox();
    assert.ok(box.width >= width - 20 && box.x >= 0 && box.x + box.width <= width, `${width} px: screen ${box.x}+${box.width}`);
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `${width} px: shown ${box.width}x${box.height}`);
    await context.close();
  }
});

test('every key button says what its key does', async () => {
  const { page, context } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  const buttons = await page.evaluate(() => Array.from(document.querySelectorAll('#keys button'),
    (b) => ({ key: b.dataset.key, text: b.textContent, title: b.title, label: b.getAttribute('aria-label') })));
  assert.ok(buttons.length >= 30, `${buttons.length} buttons`);
  for (const b of buttons) {
    // "F2: 256 bars", "Alt+Z: cursor eight bins down": the key, then what it does.
    const match = /^(.+?): (.{4,})$/.exec(b.title);
    assert.ok(match, `${b.key}: "${b.title}"`);
    assert.ok([b.key, b.text].includes(match[1]) || match[1].startsWith('keypad'), `${b.key}: "${b.title}"`);
    assert.equal(b.label, b.title, b.key);
  }
  assert.equal(new Set(buttons.map((b) => b.title.replace(/^.+?: /, ''))).size, buttons.length, 'two buttons say the same');
  await context.close();
});

test('the screenshot button names its PNG as the desktop does, in local time', async () => {
  const timezoneId = 'Pacific/Chatham';  // UTC+12:45 or +13:45: never the UTC hour
  const context = await browser.newContext({ viewport: { width: 1280, height: 960 }, timezoneId, acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(server.url + '?line=silence&mic=silence');
  await page.evaluate(() => window.tarvek.ready);
  const local = (date) => {
    const p = Object.fromEntries(new Intl.DateTimeFormat('en-GB', { timeZone: timezoneId, hourCycle: 'h23',
      year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' })
      .formatToParts(date).map((part) => [part.type, part.value]));
    return `tarvek-${p.year}${p.month}${p.day}-${p.hour}${p.minute}${p.second}.png`;
  };
  const before = Date.now();
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
  const names = [];
  for (let t = Math.floor(before / 1000) * 1000; t <= Date.now(); t += 1000) names.push(local(new Date(t)));
  assert.ok(names.includes(download.suggestedFilename()), `${download.suggestedFilename()}, not one of ${names}`);
  const bytes = fs.readFileSync(await download.path());
  assert.deepEqual(Array.from(bytes.subarray(0, 4)), [0x89, 0x50, 0x4e, 0x47]);
  await context.close();
});

test('the keys the program uses stay in the page; the browser keeps the rest', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  await page.evaluate(() => {
    window.seen = {};
    window.loadedOnce = true;
    document.addEventListener('keydown', (e) => { window.seen[e.code + (e.altKey ? '+Alt' : '')] = e.defaultPrevented; });
  });
  await page.focus('#canvas');
  for (const key of ['F1', 'F3', 'F5', 'F6', 'F7', 'Alt+KeyZ', 'Alt', 'F12', 'Control+KeyL']) await page.keyboard.press(key);
  const seen = await page.evaluate(() => window.seen);
  for (const kept of ['F1', 'F3', 'F5', 'F6', 'F7', 'KeyZ+Alt', 'AltLeft+Alt']) assert.equal(seen[kept], true, kept);
  for (const passed of ['F12', 'KeyL']) assert.equal(seen[passed], false, passed);
  // F5 went to the program instead of reloading the page.
  assert.equal(await page.evaluate(() => window.loadedOnce), true);
  assert.equal(await page.evaluate(() => window.tarvek.status()), null);
  assert.deepEqual(problems, []);
  await context.close();
});

test('H shows the help page in text mode and Esc returns to the analyser', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  const size = () => page.evaluate(() => [canvas.width, canvas.height]);
  // A pixel in the middle of the screen: the help page's blue, or not.
  const middle = () => page.evaluate(() => Array.from(canvas.getContext('2d').getImageData(600, 450, 1, 1).data.slice(0, 3)));
  const blue = [0x00, 0x00, 0xAA];
  assert.deepEqual(await size(), [672, 512]);
  assert.notDeepEqual(await middle(), blue);
  await page.click('#keys button[data-key=H]');
  await page.waitForFunction(() => String(canvas.getContext('2d').getImageData(600, 450, 1, 1).data.slice(0, 3)) === '0,0,170');
  // The 400-line text mode fills the same 4:3 screen, as a monitor shows it.
  assert.deepEqual(await size(), [672, 512]);
  const box = await page.locator('#canvas').boundingBox();
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `shown ${box.width}x${box.height}`);
  // Fullscreen shows the screen alone, still 4:3, and gives the keys back to it.
  await page.setViewportSize({ width: 1200, height: 700 });
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'screen');
  const full = await page.locator('#canvas').boundingBox();
  assert.ok(Math.abs(full.width / full.height - 4 / 3) < 0.01, `fullscreen ${full.width}x${full.height}`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas');
  await page.evaluate(() => document.exitFullscreen());
  await page.click('#keys button[data-key=Esc]');
  await page.waitForFunction(() => String(canvas.getContext('2d').getImageData(600, 450, 1, 1).data.slice(0, 3)) !== '0,0,170');
  await h.waitForRow(page, 1, /Tarvek V1\.22/);
  assert.equal(await page.evaluate(() => window.tarvek.status()), null);
  assert.deepEqual(problems, []);
  await context.close();
});

test('F freezes the screen until the next key while the page goes on; that key resumes it', async () => {
  // A sweep moves the peak readout every frame; frozen, the program waits in
  // its own key test, where the run yields to the page as at every frame.
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=sweep:300-6000,2&mic=silence&keys=P');
  const frames = () => page.evaluate(() => window.tarvek.stats().frames);
  await h.peakHz(page);
  await page.evaluate(() => window.tarvek.keys('F'));
  await page.waitForTimeout(300);
  const [held, framesHeld] = [await h.peakHz(page), await frames()];
  await page.waitForTimeout(700);
  assert.equal(await h.peakHz(page), held);
  assert.ok(await frames() > framesHeld + 10, 'the page kept its frames going');
  await page.evaluate(() => window.tarvek.keys('Z'));
  const end = Date.now() + 3000;
  while (await h.peakHz(page) === held && Date.now() < end) await page.waitForTimeout(50);
  assert.notEqual(await h.peakHz(page), held);
  assert.deepEqual(problems, []);
  await context.close();
});

test('Esc ends the run with the banner and status 0; Start again runs it anew', async () => {
  const { page, context, problems } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  const keysEnabled = () => page.evaluate(() =>
    Array.from(document.querySelectorAll('#keys button'), (b) => !b.disabled));
  assert.ok((await keysEnabled()).every((on) => on), 'a key button is disabled while the program runs');
  await page.evaluate(() => window.tarvek.keys('@3 Esc'));
  await page.waitForFunction(() => window.tarvek.status() !== null);
  // The program has ended: its keys have nothing to reach.
  assert.ok((await keysEnabled()).every((on) => !on), 'a key button is enabled after the end');
  assert.equal(await page.evaluate(() => window.tarvek.status()), 0);
  const output = await page.textContent('#output');
  assert.match(output, /Tarvek V1\.22 - audio spectrum analyser/);
  assert.match(output, /Exit status 0/);
  assert.ok(await page.isVisible('#restart'));
  const png = await page.evaluate(() => Array.from(window.tarvek.screenshot()));
  assert.deepEqual(png.slice(0, 4), [0x89, 0x50, 0x4e, 0x47]);
  // Keys queued between runs go to the next one.
  await page.evaluate(() => window.tarvek.keys('F2'));
  await page.click('#restart');
  await page.waitForFunction(() => window.tarvek.status() === null);
  await h.waitForRow(page, 36, /OFF/);
  await h.waitForRow(page, 23, /Lines\s+256/);
  assert.ok((await keysEnabled()).every((on) => on), 'the key buttons stay disabled in the new run');
  assert.deepEqual(problems, []);
  await context.close();
});

test('failures show the program\'s text and the host\'s remedy with their status', async () => {
  const cases = [
    // The host's remedy is the page's own: its Settings and its address.
    { query: 'dsp-ready=-1&line=silence&mic=silence', status: 1,
      texts: [/Unable to initialize sound card/,
        /emulated card at 220,5,1 was told to answer its reset late or never \(dsp-ready= in the address\)/] },
    { query: 'card=240,5,1&line=silence&mic=silence', status: 1,
      texts: [/Unable to initialize sound card/,
        /the page's Settings put the card at 220,5,1 but the emulated card is at 240,5,1 \(card= in the address\): set Port 240, IRQ 5, DMA 1 in Settings \(Save and start again\), or put card=220,5,1 in the address/] },
    { query: 'line=bogus', status: 64, texts: [/unknown input source 'bogus'/] },
    // Numbers read as the desktop reads them, by a C++ library of its own.
    { query: 'line=tone:0x10', status: 64, texts: [/bad input source 'tone:0x10'/] },
    { query: 'line=tone:inf', status: 64, texts: [/bad input source 'tone:inf'/] },
    { query: 'line=tone: 1000', status: 64, texts: [/bad input source 'tone: 1000'/] },
    { query: 'line=file:never-picked.wav', status: 66, texts: [/no audio file 'never-picked\.wav'/] },
    { query: 'frames=abc', status: 64, texts: [/--frames/] },
  ];
  for (const c of cases) {
    const { page, context } = await h.openPage(browser, server.url + '?' + c.query);
    await page.waitForFunction(() => window.tarvek.status() !== null);
    assert.equal(await page.evaluate(() => window.tarvek.status()), c.status, c.query);
    const output = await page.textContent('#output');
    for (const text of c.texts) assert.match(output, text, c.query);
    assert.doesNotMatch(output, /tvk-setup|--dir|--card/, c.query);
    await context.close();
  }
});

test('settings are written through the record encoder and kept between visits', async () => {
  const { page, context } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  await page.fill('#settings input[name=rate]', '11025');
  await page.selectOption('#settings select[name=lang]', 'it');
  await page.click('#settings button[type=submit]');
  // 1,000,000 / (256 - 165): the nearest time constant's rate.
  await h.waitForRow(page, 23, /10989 Hz/);
  await page.reload();
  await page.evaluate(() => window.tarvek.ready);
  assert.equal(await page.inputValue('#settings input[name=rate]'), '11025');
  assert.equal(await page.inputValue('#settings select[name=lang]'), 'it');
  await h.waitForRow(page, 23, /10989 Hz/);
  // A port where such cards are not set is refused, as tvk-setup refuses it.
  await page.fill('#settings input[name=port]', 'D20');
  await page.click('#settings button[type=submit]');
  assert.match(await page.textContent('#settings-note'), /210\.\.280 hex in steps of 10/);
  await context.close();
});

test('the settings form writes tvk-setup\'s record for every rate and refuses what it refuses', async (t) => {
  const setup = path.join(nativeBuild, 'tvk-setup');
  if (!fs.existsSync(setup)) {
    t.diagnostic(`no native build in ${nativeBuild}: the comparison with tvk-setup is skipped`);
    return;
  }
  const { page, context } = await h.openPage(browser, server.url + '?line=silence&mic=silence');
  await page.evaluate(() => window.tarvek.ready);
  const lowest = 8000, highest = 45454;
  const rates = [];
  for (let rate = lowest; rate <= highest; ++rate) rates.push(rate);
  const web = await page.evaluate((rates) => rates.map((rate) =>
    window.tarvek.settingsRecord({ port: '220', irq: 5, dma: 1, rate, lang: 'en' }).bytes), rates);
  // tvk-setup once for every rate, four at a time.
  const dir = path.join(tmp, 'rates');
  fs.mkdirSync(dir, { recursive: true });
  const run = spawnSync('bash', ['-c',
    `seq ${lowest} ${highest} | xargs -P4 -I{} "$0" --rate {} --out "$1/{}.TVK" >/dev/null`, setup, dir]);
  assert.equal(run.status, 0, String(run.stderr));
  let differ = 0;
  rates.forEach((rate, i) => {
    const native = Array.from(fs.readFileSync(path.join(dir, `${rate}.TVK`)));
    if (differ < 5 && JSON.stringify(native) !== JSON.stringify(web[i])) {
      ++differ;
      assert.fail(`${rate} Hz: tvk-setup ${native}, the page ${web[i]}`);
    }
  });
  // The values tvk-setup refuses, the page refuses with its words.
  const cases = [
    { s: { port: '220', irq: 1, dma: 1, rate: 22222 }, args: ['--irq', '1'] },
    { s: { port: '220', irq: 2, dma: 1, rate: 22222 }, args: ['--irq', '2'] },
    { s: { port: '220', irq: 8, dma: 1, rate: 22222 }, args: ['--irq', '8'] },
    { s: { port: '220', irq: 5, dma: 4, rate: 22222 }, args: ['--dma', '4'] },
    { s: { port: '10000', irq: 5, dma: 1, rate: 22222 }, args: ['--port', '10000'] },
    { s: { port: 'D20', irq: 5, dma: 1, rate: 22222 }, args: ['--port', 'D20'] },
    { s: { port: '1B', irq: 5, dma: 1, rate: 22222 }, args: ['--port', '1B'] },
    { s: { port: '290', irq: 5, dma: 1, rate: 22222 }, args: ['--port', '290'] },
    { s: { port: 'xyz', irq: 5, dma: 1, rate: 22222 }, args: ['--port', 'xyz'] },
    { s: { port: '220', irq: 5, dma: 1, rate: 7999 }, args: ['--rate', '7999'] },
  ];
  for (const c of cases) {
    const refused = await page.evaluate((s) => window.tarvek.settingsRecord({ ...s, lang: 'en' }), c.s);
    const native = spawnSync(setup, [...c.args, '--out', path.join(tmp, 'refused.TVK')], { encoding: 'utf8' });
    assert.equal(native.status, 64, c.args.join(' '));
    assert.equal('tvk-setup: ' + refused.refusal + '\n', native.stderr, c.args.join(' '));
  }
  await context.close();
});

test('a refused microphone leaves the analyser running on silence, with the page\'s note', async () => {
  const refusing = await h.launch();
  try {
    const { page, problems } = await h.openPage(refusing, server.url);
    await page.waitForFunction(() => /refused/.test(document.getElementById('mic-note').textContent));
    assert.ok(await page.isVisible('#mic-note'));
    await page.evaluate(() => window.tarvek.keys('P'));
    await h.waitForRow(page, 36, /ON/);
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.tarvek.status()), null);
    // Silence leaves every bar at its base row.
    assert.ok((await h.barTop(page)) >= 494, 'a bar rose on silence');
    assert.deepEqual(problems.filter((p) => !/Permission|NotAllowed/.test(p)), []);
  } finally {
    await refusing.close();
  }
});
