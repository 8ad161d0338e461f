// The browser edition against the native build, counted the same way: the
// frame benchmarks of bench/ natively (Google Benchmark) and in headless
// Chromium (the page's ?bench mode), as ratios; then the page as it ships,
// its own build and run loop on a 1 kHz tone, the program's time per frame
// (from its resumption to its next boundary) against a native headless frame
// on the same inputs (BM_tone_frame), in alternating rounds: the page paced
// by its display at 60 frames a second on the real clock, as it ships,
// against the native frame paced so and back to back; and the page's frames
// back to back in virtual time (?unpaced), as the native headless run keeps
// them, against the native back-to-back frame. Then the page's size.
// With a second site (another build of the page), its live frame is measured
// in the same rounds, as "before".
//   node bench.js NATIVE_BENCH_BINARY [BEFORE_SITE]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const h = require('./helpers');

async function main() {
  const nativeBench = process.argv[2];
  const beforeSite = process.argv[3];
  const native = JSON.parse(spawnSync(nativeBench, [
    '--benchmark_filter=BM_frame_pipeline|BM_fft_frame|BM_frame_busy_wait|BM_headless_run_1000',
    '--benchmark_format=json', '--benchmark_repetitions=3', '--benchmark_report_aggregates_only=true',
  ], { encoding: 'utf8', maxBuffer: 1 << 24 }).stdout);
  const nativeMedian = (name) => {
    const b = native.benchmarks.find((x) => (x.run_name === name || x.run_name.startsWith(name + '/')) && x.aggregate_name === 'median');
    const scale = { ns: 1e-3, us: 1, ms: 1e3 }[b.time_unit];
    return b.real_time * scale;  // microseconds
  };

  const server = await h.serve();
  const browser = await h.launch();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url + '?bench=1000');
    await page.waitForFunction(() => window.tarvek && window.tarvek.benchmark, null, { timeout: 120000 });
    const web = await page.evaluate(() => window.tarvek.benchmark);
    await context.close();

    const rows = [];
    const row = (what, webUs, nativeUs, unit = 'µs') => {
      const f = (v) => (unit === 'ms' ? (v / 1000).toFixed(1) + ' ms' : v.toFixed(1) + ' µs');
      rows.push(`| ${what} | ${f(webUs)} | ${f(nativeUs)} | ${(webUs / nativeUs).toFixed(2)}× |`);
    };
    for (let mode = 0; mode < 4; ++mode) {
      row(`One frame without the busy wait, bar mode ${mode}`, web.pipelineUs[mode],
        nativeMedian(`BM_frame_pipeline/${mode}`));
    }
    row('FFT of one frame', web.fftUs, nativeMedian('BM_fft_frame'));
    row('The frame\'s busy wait', web.busyWaitUs, nativeMedian('BM_frame_busy_wait'));
    row('Headless run of 1,000 frames end to end', web.headlessMs * 1000,
      nativeMedian('BM_headless_run_1000_frames'), 'ms');

    // The live page on a 1 kHz tone, 8 s a round, against the native frame
    // on the same inputs, back to back and paced at the display's 60 frames
    // a second as the page is, measured between the rounds: medians of 3.
    const nativeTone = () => {
      const out = JSON.parse(spawnSync(nativeBench, ['--benchmark_filter=BM_tone_frame',
        '--benchmark_format=json'], { encoding: 'utf8', maxBuffer: 1 << 24 }).stdout);
      const ms = (arg) => {
        const b = out.benchmarks.find((x) => x.run_name.startsWith(`BM_tone_frame/${arg}/`));
        return b.real_time * { ns: 1e-6, us: 1e-3, ms: 1 }[b.time_unit];
      };
      return { backToBack: ms(0), paced: ms(1) };
    };
    const livePage = async (url, unpaced = false) => {
      const live = await h.openPage(browser, url + '?line=tone:1000&mic=silence' + (unpaced ? '&unpaced' : ''));
      await live.page.waitForTimeout(8000);
      const stats = await live.page.evaluate(() => window.tarvek.stats());
      await live.context.close();
      // A site from before ?unpaced takes it for an option of the program's
      // and ends at once: no frames to count.
      if (stats.frames < 60) throw new Error(`${url}: only ${stats.frames} frames in 8 s${unpaced ? ' with ?unpaced' : ''}`);
      return stats;
    };
    const beforeServer = beforeSite ? await h.serve(path.resolve(beforeSite)) : null;
    const rounds = [];
    try {
      for (let round = 0; round < 3; ++round) {
        const r = { native: nativeTone() };
        if (beforeServer) r.before = await livePage(beforeServer.url);
        r.after = await livePage(server.url);
        if (beforeServer) r.beforeUnpaced = await livePage(beforeServer.url, true);
        r.afterUnpaced = await livePage(server.url, true);
        rounds.push(r);
      }
    } finally {
      if (beforeServer) beforeServer.close();
    }
    const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const nativeFrameMs = median(rounds.map((r) => r.native.backToBack));
    const nativePacedMs = median(rounds.map((r) => r.native.paced));
    // Each ratio is the median of the rounds' own ratios (the page against
    // the native frame measured next to it), beside the medians' times.
    const liveRow = (what, key) => {
      const m = (k, field) => median(rounds.map((r) => r[k][field]));
      const ratio = (k, nativeKey) =>
        median(rounds.map((r) => r[k].programMsPerFrame / r.native[nativeKey])).toFixed(2) + '×';
      const unpacedKey = key + 'Unpaced';
      return `| ${what} | ${m(key, 'framesPerSecond').toFixed(1)} | ${m(key, 'programMsPerFrame').toFixed(3)} ms | ` +
        `**${ratio(key, 'paced')}** | ${ratio(key, 'backToBack')} | ` +
        `${m(unpacedKey, 'framesPerSecond').toFixed(0)} | ${m(unpacedKey, 'programMsPerFrame').toFixed(3)} ms | ` +
        `**${ratio(unpacedKey, 'backToBack')}** | ` +
        `${m(key, 'paintMsPerFrame').toFixed(3)} ms | ${m(key, 'uploadMsPerFrame').toFixed(3)} ms | ` +
        `${m(key, 'busyMsPerFrame').toFixed(3)} ms |`;
    };
    const liveRows = [];
    if (beforeServer) liveRows.push(liveRow('Before', 'before'));
    liveRows.push(liveRow(beforeServer ? 'After' : 'This build', 'after'));

    const files = ['tarvek.wasm', 'tarvek.js', 'page.js', 'index.html', 'style.css', 'icon.svg'];
    let raw = 0, gz = 0, br = 0, coreGz = 0, coreBr = 0;
    for (const f of files) {
      const bytes = fs.readFileSync(path.join(h.site, f));
      const g = zlib.gzipSync(bytes, { level: 9 }).length;
      const b = zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
      raw += bytes.length; gz += g; br += b;
      if (f === 'tarvek.wasm' || f === 'tarvek.js') { coreGz += g; coreBr += b; }
    }
    const kb = (n) => (n / 1024).toFixed(0) + ' KiB';

    console.log('| What | In the browser (wasm) | Native | Browser ÷ native |');
    console.log('|---|---|---|---|');
    for (const r of rows) console.log(r);
    console.log('');
    console.log('');
    console.log(`The page on a 1 kHz tone: medians of 3 rounds of 8 s each way; the native frame ` +
      `on the same inputs (BM_tone_frame, between the rounds) ${nativeFrameMs.toFixed(3)} ms back to back, ` +
      `${nativePacedMs.toFixed(3)} ms paced at 60 frames a second; load average ` +
      `${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores.`);
    console.log('');
    console.log('| Page | Paced: frames a second | Program a frame | ÷ native paced | ÷ native back to back | ' +
      'Back to back: frames a second | Program a frame | ÷ native back to back | ' +
      'Painting (paced) | Upload (paced) | Whole, wait to wait (paced) |');
    console.log('|---|---|---|---|---|---|---|---|---|---|---|');
    for (const r of liveRows) console.log(r);
    console.log('');
    console.log(`Page size: wasm + JS ${kb(coreGz)} gzip, ${kb(coreBr)} brotli; all files ${kb(raw)} raw, ` +
      `${kb(gz)} gzip, ${kb(br)} brotli.`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
