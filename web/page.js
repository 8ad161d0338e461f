// The page around the analyser: canvas, keys, microphone, files, settings,
// and the hooks for automation (window.tarvek).
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const ctx2d = canvas.getContext('2d');
  const stateLine = $('state');
  const micNote = $('mic-note');
  const audioNote = $('audio-note');
  const outputBox = $('output');
  const restartButton = $('restart');

  const inputNames = [['line', 'Line'], ['cd', 'CD'], ['mic', 'Microphone']];
  const defaults = { line: 'capture', cd: 'demo', mic: 'capture' };
  const settingsKey = 'tarvek.settings';

  let module = null;
  let status = null;
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });
  let readyResolved = false;
  // Boundaries passed, pictures drawn, the time the run took between its
  // frame waits (the page's share of each display frame) and, of that, the
  // canvas's upload of the changed rectangles.
  const stats = { frames: 0, pictures: 0, started: 0, busyMs: 0, resumed: 0, uploadMs: 0 };
  const pickedFiles = new Map();  // input name -> {name, samples, rate}

  // ---- The command line from the address and the inputs form ------------

  function commandWords() {
    const words = [];
    const params = new URLSearchParams(location.search);
    for (const [name, value] of params) {
      if (name === 'bench' || name === 'unpaced') continue;
      words.push('--' + name);
      if (value !== '') words.push(value);
    }
    return words;
  }

  function currentSource(name) {
    const params = new URLSearchParams(location.search);
    return params.get(name) ?? defaults[name];
  }

  // ---- Settings: CONFIG.TVK, kept in the browser's storage ---------------

  function loadSettings() {
    try { return JSON.parse(localStorage.getItem(settingsKey) || 'null'); } catch { return null; }
  }

  // The time constant and the record come from the program's own rule, as
  // tvk-setup writes them.
  function timeConstantFor(rate) {
    return module._tarvek_time_constant_for_rate(rate);
  }

  // The card's rate the program will set from the settings in use.
  function cardRate() {
    const s = loadSettings();
    const tc = s ? timeConstantFor(s.rate) : 211;
    return 1e6 / (256 - tc);
  }

  function writeSettings(s) {
    return withString(s.port, (port) =>
      module._tarvek_write_settings(port, s.irq, s.dma, s.rate, s.lang === 'it' ? 1 : 0));
  }

  function fillSettingsForm() {
    const form = $('settings');
    const s = loadSettings();
    if (!s) return;
    form.port.value = s.port;
    form.irq.value = s.irq;
    form.dma.value = s.dma;
    form.rate.value = s.rate;
    form.lang.value = s.lang;
  }

  $('settings').addEventListener('submit', async (event) => {
    event.preventDefault();
    const form = event.target;
    const s = {
      port: form.port.value.trim(),
      irq: Number(form.irq.value),
      dma: Number(form.dma.value),
      rate: Number(form.rate.value),
      lang: form.lang.value,
    };
    const result = writeSettings(s);
    if (result !== 0) {
      $('settings-note').textContent = result === 64
        ? module.UTF8ToString(module._tarvek_settings_refusal())
        : 'CONFIG.TVK could not be written.';
      return;
    }
    localStorage.setItem(settingsKey, JSON.stringify(s));
    $('settings-note').textContent = 'Saved; kept in this browser between visits.';
    for (const [name, file] of pickedFiles) await preparePicked(name, file.file);
    restart();
  });

  // ---- The inputs form ----------------------------------------------------

  function buildInputRows() {
    const rows = $('input-rows');
    for (const [name, label] of inputNames) {
      const row = document.createElement('div');
      row.className = 'input-row';
      row.innerHTML =
        `<span>${label}</span>` +
        `<select name="${name}-kind">` +
        ['capture', 'demo', 'silence', 'tone', 'sweep', 'noise', 'file']
          .map((k) => `<option value="${k}">${k === 'capture' ? 'capture (microphone)' : k}</option>`).join('') +
        `</select>` +
        `<input name="${name}-value" placeholder="1000" size="14" hidden>` +
        `<input name="${name}-file" type="file" accept="audio/*" hidden>`;
      rows.appendChild(row);
      const kind = row.querySelector('select');
      const value = row.querySelector(`input[name=${name}-value]`);
      const file = row.querySelector('input[type=file]');
      const show = () => {
        value.hidden = !['tone', 'sweep', 'noise'].includes(kind.value);
        value.placeholder = { tone: 'HZ[,AMP]', sweep: 'F1-F2[,SECONDS]', noise: 'AMP' }[kind.value] || '';
        file.hidden = kind.value !== 'file';
      };
      kind.addEventListener('change', show);
      file.addEventListener('change', () => { if (file.files[0]) preparePicked(name, file.files[0]); });
      const spec = currentSource(name);
      const [head, ...rest] = spec.split(':');
      const base = head.split(',')[0];
      if (['capture', 'demo', 'silence', 'tone', 'sweep', 'noise', 'file'].includes(base)) kind.value = base;
      if (base === 'noise') value.value = spec.slice(6);
      else value.value = rest.join(':');
      show();
    }
  }

  // A picked or dropped file: decoded, mixed to mono and resampled to the
  // card's rate by the browser, then handed to the program as file:NAME.
  // One the browser cannot decode is said on the state line, and whatever
  // the inputs heard before stays: null then.
  async function preparePicked(inputName, file) {
    const before = stateLine.textContent;
    stateLine.textContent = 'Decoding ' + file.name + '…';
    try {
      return await decodePicked(inputName, file);
    } catch (error) {
      const reason = (error && error.message) || String(error);
      stateLine.textContent = 'cannot decode ' + file.name + ': ' + reason +
        (runShown && /^Running/.test(before) ? ' (the analyser runs on as it was)' : '');
      return null;
    }
  }

  async function decodePicked(inputName, file) {
    const rate = cardRate();
    const bytes = await file.arrayBuffer();
    if (bytes.byteLength === 0) throw new Error('the file is empty');
    const decoder = new OfflineAudioContext(1, 1, 44100);
    const decoded = await decoder.decodeAudioData(bytes);
    const length = Math.max(1, Math.ceil(decoded.duration * rate));
    const offline = new OfflineAudioContext(1, length, rate);
    const node = offline.createBufferSource();
    node.buffer = decoded;
    node.connect(offline.destination);  // one output channel: the browser mixes to mono
    node.start();
    const rendered = await offline.startRendering();
    const samples = rendered.getChannelData(0);
    const ptr = module._malloc(samples.length * 4);
    module.HEAPF32.set(samples, ptr >> 2);
    withString(file.name, (namePtr) =>
      module._tarvek_register_file(namePtr, ptr, samples.length, rendered.sampleRate));
    module._free(ptr);
    pickedFiles.set(inputName, { file, name: file.name });
    stateLine.textContent = 'Ready: ' + file.name + ' (' + decoded.duration.toFixed(1) + ' s, looped)';
    return file.name;
  }

  $('inputs').addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.target;
    const params = new URLSearchParams(location.search);
    for (const [name] of inputNames) {
      const kind = form[`${name}-kind`].value;
      const value = form[`${name}-value`].value.trim();
      let spec = kind;
      if (kind === 'tone' || kind === 'sweep') spec = kind + ':' + value;
      else if (kind === 'noise' && value) spec = 'noise,' + value;
      else if (kind === 'file') {
        // Until a file has been decoded for it, the input keeps its source.
        const picked = pickedFiles.get(name);
        spec = picked ? 'file:' + picked.name : currentSource(name);
      }
      if (spec === defaults[name]) params.delete(name); else params.set(name, spec);
    }
    const query = params.toString();
    history.replaceState(null, '', query ? '?' + query : location.pathname);
    restart();
  });

  // Files dropped on the screen go to the input the program hears (the line
  // input unless the address chose another for files).
  $('screen').addEventListener('dragover', (event) => event.preventDefault());
  $('screen').addEventListener('drop', async (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (!file) return;
    if (!await preparePicked('line', file)) return;
    const params = new URLSearchParams(location.search);
    params.set('line', 'file:' + file.name);
    history.replaceState(null, '', '?' + params.toString());
    restart();
  });

  // ---- Strings into the program -----------------------------------------

  function withString(text, use) {
    const size = module.lengthBytesUTF8(text) + 1;
    const ptr = module._malloc(size);
    module.stringToUTF8(text, ptr, size);
    try { return use(ptr); } finally { module._free(ptr); }
  }

  // Bytes of the PC's character set, one character each.
  function bytesToText(ptr) {
    const heap = module.HEAPU8;
    let end = ptr;
    while (heap[end] !== 0) ++end;
    let text = '';
    for (let i = ptr; i < end; ++i) text += String.fromCharCode(heap[i]);
    return text;
  }

  // ---- The screen ---------------------------------------------------------

  let runShown = false;  // the state line says the run has reached its first frame
  // ?unpaced: the frames run back to back in virtual time, a display frame
  // of it a boundary, as a native headless run counts them (for the
  // benchmark; the page itself keeps the display's pace and the real clock).
  const unpaced = new URLSearchParams(location.search).has('unpaced');
  const resumeChannel = unpaced ? new MessageChannel() : null;
  const unpacedFrameUs = 16667;
  // The screen's pixels in the program's memory, width x height RGBA, and
  // the count rectangles (x, y, width, height each, at rects) that changed:
  // only those are copied into the canvas.
  function draw(rgba, width, height, rects, count) {
    if (count <= 0) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, rgba, width * height * 4), width, height);
    const r = module.HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * count);
    for (let i = 0; i < 4 * count; i += 4) ctx2d.putImageData(image, 0, 0, r[i], r[i + 1], r[i + 2], r[i + 3]);
    ++stats.pictures;
  }

  // At each boundary: draw a changed picture, then wait for the browser's
  // next animation frame (or, in a hidden page where those stop, a while).
  function frame(rgba, width, height, rects, count) {
    const drawStart = performance.now();
    draw(rgba, width, height, rects, count);
    if (stats.resumed) stats.uploadMs += performance.now() - drawStart;
    if (!runShown) {
      runShown = true;
      stateLine.textContent = 'Running. Click the screen, then use the keys.';
      enableKeys(true);
    }
    if (!readyResolved) {
      readyResolved = true;
      resolveReady();
    }
    if (stats.resumed) stats.busyMs += performance.now() - stats.resumed;
    collectSpectrum();
    // The benchmark's back-to-back frames resume at once, after the
    // browser's pending events (a message is not throttled as a timer is).
    if (unpaced) {
      return new Promise((resume) => {
        resumeChannel.port1.onmessage = () => {
          ++stats.frames;
          stats.resumed = performance.now();
          resume();
        };
        resumeChannel.port2.postMessage(0);
      });
    }
    return new Promise((resume) => {
      let done = false;
      const go = () => {
        if (done) return;
        done = true;
        ++stats.frames;
        stats.resumed = performance.now();
        resume();
      };
      requestAnimationFrame(go);
      setTimeout(go, 250);
    });
  }

  function pngBytes() {
    const url = canvas.toDataURL('image/png');
    const binary = atob(url.slice(url.indexOf(',') + 1));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // tarvek-YYYYMMDD-HHMMSS.png in local time, the desktop's name for its
  // screenshots.
  function screenshotName(when = new Date()) {
    const two = (n) => String(n).padStart(2, '0');
    return 'tarvek-' + when.getFullYear() + two(when.getMonth() + 1) + two(when.getDate()) + '-' +
      two(when.getHours()) + two(when.getMinutes()) + two(when.getSeconds()) + '.png';
  }

  $('screenshot').addEventListener('click', () => {
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = screenshotName();
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
    canvas.focus();
  });

  // The spectrum CSV: the button starts collecting a frame's rows at every
  // frame (the header with the first), and pressed again downloads them as
  // tarvek-spectrum-YYYYMMDD-HHMMSS.csv.
  let spectrumRows = null;
  function collectSpectrum() {
    if (!spectrumRows || !module) return;
    const rows = bytesToText(module._tarvek_spectrum_csv(spectrumRows.length === 0 ? 1 : 0));
    if (rows) spectrumRows.push(rows);
  }
  $('spectrum-csv').addEventListener('click', () => {
    const button = $('spectrum-csv');
    if (!spectrumRows) {
      spectrumRows = [];
      button.textContent = 'Save spectrum CSV';
    } else {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(spectrumRows, { type: 'text/csv' }));
      a.download = screenshotName().replace('tarvek-', 'tarvek-spectrum-').replace(/\.png$/, '.csv');
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
      spectrumRows = null;
      button.textContent = 'Spectrum CSV';
    }
    canvas.focus();
  });

  // The recording: the button starts one in the run going, and pressed
  // again downloads what the card heard as tarvek-YYYYMMDD-HHMMSS.wav (one
  // channel of 32-bit floats at the card's rate, as the desktop's Ctrl+F6).
  let recording = false;
  $('record-wav').addEventListener('click', () => {
    const button = $('record-wav');
    if (!module) return;
    if (!recording) {
      if (module._tarvek_record_start()) {
        recording = true;
        button.textContent = 'Save recording';
      }
    } else {
      const at = module._tarvek_record_stop();
      const size = module._tarvek_record_size();
      recording = false;
      button.textContent = 'Record WAV';
      if (at && size > 0) {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([module.HEAPU8.slice(at, at + size)], { type: 'audio/wav' }));
        a.download = screenshotName().replace(/\.png$/, '.wav');
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
      }
    }
    canvas.focus();
  });

  $('fullscreen').addEventListener('click', () => {
    const screen = $('screen');
    if (document.fullscreenElement) document.exitFullscreen();
    else screen.requestFullscreen().then(() => canvas.focus()).catch(() => {});
  });

  // ---- Keys ---------------------------------------------------------------

  canvas.addEventListener('keydown', (event) => {
    if (!module) return;
    // Ctrl with a key is the browser's (Ctrl+R, Ctrl+W, Ctrl+L...): the
    // program uses none of them.
    if (event.ctrlKey && !event.altKey) return;
    const mods = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    const word = withString(event.code, (ptr) => module._tarvek_key_word(ptr, mods));
    // Keys the BIOS reports, and Alt on its own (a browser's menu key),
    // stay in the page; the rest (F11, F12) are the browser's.
    if (word || event.key === 'Alt') event.preventDefault();
    if (word) module._tarvek_push_key(word);
  });

  // The buttons under the screen, in the README's words for each key.
  const keyButtons = [
    ['F1', '512 bars'], ['F2', '256 bars'], ['F3', '128 bars'], ['F4', '64 bars'],
    ['F5', 'background darker'], ['F6', 'background brighter'], ['F7', 'grid darker'], ['F8', 'grid brighter'],
    ['Left', 'pan one bin down (bar widths 2, 4, 8)'], ['Right', 'pan one bin up (bar widths 2, 4, 8)'],
    ['R', 'pan back to 0 Hz'], ['Up', 'amplitude scale up'], ['Down', 'amplitude scale down'],
    ['PgUp', 'slower decay of the bars'], ['PgDn', 'faster decay of the bars'],
    ['Z', 'cursor one bin down'], ['X', 'cursor one bin up'],
    ['Alt+Z', 'cursor eight bins down'], ['Alt+X', 'cursor eight bins up'],
    ['KP+', 'volume of the selected input up'], ['KP-', 'volume of the selected input down'],
    ['E', 'amplitude mode: Shrinked (dBV) or Expanded (dBW)'], ['P', 'peak-frequency readout on/off'],
    ['T', 'oscilloscope trace on/off'], ['F', 'freeze until the next key'],
    ['L', 'input: line'], ['C', 'input: CD'], ['M', 'input: microphone'],
    ['H', 'help page (Esc returns)'], ['Esc', 'leave the analyser'],
  ];
  const keyLabels = { Left: '←', Right: '→', Up: '↑', Down: '↓', 'KP+': 'keypad +', 'KP-': 'keypad −' };
  const keyNames = { 'KP+': 'keypad +', 'KP-': 'keypad −' };
  for (const [key, description] of keyButtons) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = keyLabels[key] || key;
    button.title = (keyNames[key] || key) + ': ' + description;
    button.setAttribute('aria-label', button.title);
    button.dataset.key = key;
    button.disabled = true;  // until the program runs
    // Letters as the lower-case key, so the program sees no Shift.
    const word = key.length === 1 ? key.toLowerCase() : key;
    button.addEventListener('click', () => { typeKeys(word); canvas.focus(); });
    $('keys').appendChild(button);
  }
  // The keys reach only a program that runs.
  function enableKeys(on) {
    for (const button of $('keys').querySelectorAll('button')) button.disabled = !on;
  }

  function typeKeys(script) {
    if (!module) throw new Error('tarvek: the page has not loaded yet');
    const error = withString(String(script), (ptr) => module.UTF8ToString(module._tarvek_keys(ptr)));
    if (error) throw new Error('tarvek: --keys: ' + error);
  }

  // ---- The microphone -----------------------------------------------------

  const mic = { stream: null, context: null, rate: 0, node: null, buffer: 0, asked: null, refused: false };

  const workletSource = `
    class TarvekCapture extends AudioWorkletProcessor {
      constructor() { super(); this.block = new Float32Array(1024); this.fill = 0; }
      process(inputs) {
        const channel = inputs[0] && inputs[0][0];
        if (channel) {
          for (let i = 0; i < channel.length; ++i) {
            this.block[this.fill++] = channel[i];
            if (this.fill === this.block.length) {
              this.port.postMessage(this.block, [this.block.buffer]);
              this.block = new Float32Array(1024);
              this.fill = 0;
            }
          }
        }
        return true;
      }
    }
    registerProcessor('tarvek-capture', TarvekCapture);`;

  function showMicNote(text) {
    micNote.hidden = !text;
    micNote.textContent = text || '';
  }

  async function captureOpen(rate) {
    if (mic.refused) { showMicNote(refusedText); return; }
    if (mic.context && mic.rate === rate) return;
    captureClose();
    mic.rate = rate;
    if (!mic.stream) {
      showMicNote('Microphone: waiting for your permission; until then the inputs on capture hear silence.');
      try {
        mic.asked = mic.asked || navigator.mediaDevices.getUserMedia({
          audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
        });
        mic.stream = await mic.asked;
      } catch (error) {
        mic.refused = true;
        mic.asked = null;
        showMicNote(refusedText + ' (' + error.name + ')');
        return;
      }
    }
    if (mic.rate !== rate || mic.context) return;  // closed or reopened meanwhile
    // The browser brings the microphone to the card's rate.
    const context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    mic.context = context;
    const url = URL.createObjectURL(new Blob([workletSource], { type: 'application/javascript' }));
    await context.audioWorklet.addModule(url);
    URL.revokeObjectURL(url);
    if (mic.context !== context) return;
    const source = context.createMediaStreamSource(mic.stream);
    const node = new AudioWorkletNode(context, 'tarvek-capture', { numberOfOutputs: 1 });
    node.port.onmessage = (event) => {
      if (!module || mic.context !== context) return;
      const block = event.data;
      if (!mic.buffer) mic.buffer = module._malloc(block.length * 4);
      module.HEAPF32.set(block, mic.buffer >> 2);
      module._tarvek_capture_push(mic.buffer, block.length);
    };
    source.connect(node);
    node.connect(context.destination);  // silent: the node writes nothing
    mic.node = node;
    showMicNote('');
    if (context.state !== 'running') audioNote.hidden = false;
  }
  const refusedText = 'Microphone refused: the inputs on capture hear silence. Allow it in the address bar and start again.';

  function captureClose() {
    if (mic.context) mic.context.close();
    mic.context = null;
    mic.node = null;
    mic.rate = 0;
  }

  // Where the browser holds audio back until a gesture, the first click or
  // key lets it go.
  const resumeAudio = () => {
    if (mic.context && mic.context.state !== 'running') mic.context.resume();
    audioNote.hidden = true;
  };
  document.addEventListener('pointerdown', resumeAudio, true);
  document.addEventListener('keydown', resumeAudio, true);

  // ---- Runs ---------------------------------------------------------------

  let running = false;
  let restartWanted = false;

  async function start() {
    running = true;
    status = null;
    restartButton.hidden = true;
    outputBox.hidden = true;
    Object.assign(stats, { frames: 0, pictures: 0, busyMs: 0, resumed: 0, uploadMs: 0, started: performance.now() });
    stateLine.textContent = 'Starting…';
    runShown = false;
    const words = commandWords().join('\n');
    const result = await module.ccall('tarvek_run', 'number', ['string'], [words], { async: true });
    running = false;
    status = result;
    enableKeys(false);
    const text = module.UTF8ToString(module._tarvek_output());
    outputBox.textContent = text + (text.endsWith('\n') || !text ? '' : '\n') + 'Exit status ' + result;
    outputBox.hidden = false;
    stateLine.textContent = result === 0 ? 'The analyser has ended.' : 'The analyser stopped with status ' + result + '.';
    restartButton.hidden = false;
    if (!readyResolved) { readyResolved = true; resolveReady(); }
    if (restartWanted) { restartWanted = false; start(); }
  }

  // Starts again: a running program is stopped by the host (as a closed
  // window would), never by a key it would see.
  function restart() {
    if (running) {
      restartWanted = true;
      module._tarvek_stop();
    } else {
      start();
    }
  }
  restartButton.addEventListener('click', () => { restart(); canvas.focus(); });

  // The frame benchmarks, counted as the native ones are (see bench/): one
  // frame's work without the busy wait in each bar mode, the FFT, the busy
  // wait, and a whole headless run of the program in virtual time. They run
  // in a worker of their own (the page keeps answering meanwhile), and a
  // headless run is of benchFramesMax frames at most.
  const benchFramesMax = 2000;
  function benchmark(frames) {
    const script = new URL('tarvek-bench.js', location.href).href;
    const source = `importScripts(${JSON.stringify(script)});
      onmessage = async ({ data: frames }) => {
        const bench = await createTarvekBench({
          locateFile: (file) => new URL(file, ${JSON.stringify(script)}).href,
          print: (text) => console.log(text),
          printErr: (text) => console.warn(text),
        });
        const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
        const three = (part) => median([0, 1, 2].map(part));
        const result = { pipelineUs: [], frames };
        for (let mode = 0; mode < 4; ++mode) {
          result.pipelineUs.push(three(() => bench._tarvek_bench_pipeline(mode, 2000)));
        }
        result.fftUs = three(() => bench._tarvek_bench_fft(5000));
        result.busyWaitUs = three(() => bench._tarvek_bench_busy_wait(500));
        result.headlessMs = three(() => bench._tarvek_bench_headless(frames));
        postMessage(result);
      };`;
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(new Blob([source], { type: 'application/javascript' }));
      const worker = new Worker(url);
      const end = () => { worker.terminate(); URL.revokeObjectURL(url); };
      worker.onmessage = (event) => { end(); resolve(event.data); };
      worker.onerror = (event) => { end(); reject(new Error(event.message || 'the benchmark did not run')); };
      worker.postMessage(frames);
    });
  }

  window.tarvek = {
    ready,
    keys: (script) => { typeKeys(script); },
    textScreen: () => {
      if (!module) return [];
      const text = bytesToText(module._tarvek_text_screen());
      const rows = text.split('\n');
      rows.pop();
      return rows;
    },
    // The last frame's spectrum as --trace-spectrum writes it, or null.
    spectrum: () => (module ? JSON.parse(bytesToText(module._tarvek_spectrum())) : null),
    screenshot: () => pngBytes(),
    status: () => status,
    // The run's frames so far: the page's time per frame between its waits
    // (busy), and of it the program's with the machine under it (from its
    // resumption to its next boundary, as a native headless frame counts),
    // the screen's painting and the canvas's upload.
    stats: () => {
      const seconds = (performance.now() - stats.started) / 1000;
      const frames = Math.max(1, stats.frames);
      const at = module ? module._tarvek_frame_times() >> 3 : 0;
      const times = module ? module.HEAPF64.subarray(at, at + 3) : [0, 0, 0];
      const counted = Math.max(1, times[0]);
      return { frames: stats.frames, pictures: stats.pictures, seconds,
        framesPerSecond: stats.frames / seconds, busyMsPerFrame: stats.busyMs / frames,
        programMsPerFrame: times[1] / counted, paintMsPerFrame: times[2] / counted,
        uploadMsPerFrame: stats.uploadMs / frames };
    },
    // The settings form's record for these values, as it would write it:
    // its 26 bytes, or the line that refuses a value.
    settingsRecord: (s) => {
      return withString(s.port, (port) => {
        const ptr = module._tarvek_settings_record(port, s.irq, s.dma, s.rate, s.lang === 'it' ? 1 : 0);
        if (!ptr) return { refusal: module.UTF8ToString(module._tarvek_settings_refusal()) };
        return { bytes: Array.from(module.HEAPU8.subarray(ptr, ptr + 26)) };
      });
    },
    benchmark: null,
  };

  buildInputRows();
  fillSettingsForm();

  createTarvek({
    page: { frame, draw, captureOpen, captureClose },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  }).then(async (instance) => {
    module = instance;
    const s = loadSettings();
    if (s) writeSettings(s);
    const params = new URLSearchParams(location.search);
    if (params.has('bench')) {
      stateLine.textContent = 'Benchmark…';
      // After the first paint, so that the page shows what it is doing.
      await new Promise((r) => setTimeout(r, 50));
      const asked = Math.floor(Number(params.get('bench'))) || 1000;
      const frames = Math.min(Math.max(asked, 1), benchFramesMax);
      const r = await benchmark(frames);
      window.tarvek.benchmark = r;
      stateLine.textContent = (frames < asked ? 'Benchmark of ' + frames + ' frames (at most ' +
        benchFramesMax + ' in a page): ' : 'Benchmark: ') + JSON.stringify(r);
      resolveReady();
      return;
    }
    if (unpaced) module._tarvek_set_unpaced(unpacedFrameUs);
    canvas.focus();
    start();
  });
})();
