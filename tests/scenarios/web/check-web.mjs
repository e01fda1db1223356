// The web release in Debian's headless Chromium and Firefox ESR, served on 127.0.0.1
// (scripts/check-web sets the folders up). Firefox runs twice: with a sound server of its own
// and with none at all. Usage: node check-web.mjs SERVED REFERENCE
//   SERVED     a folder holding release/ (the unpacked zip), check/ (the same page with the check
//              program, which draws a chosen frame of the capture tool's clock), no-tile/ (the
//              release without media/tile.png) and tracks/ (a visitor's own, made by check-web)
//   REFERENCE  the capture tool's frame 2450, drawn by the ES 2 driver, as PNG
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  collectErrors, launchChromium, launchFirefox, noSoundServer, serveFolder, startPulseAudio, startXvfb,
} from './browser.mjs';
import { decodePng } from './png.mjs';

const [served, referencePath] = process.argv.slice(2);
if (!served || !referencePath) {
  console.error('usage: node check-web.mjs SERVED REFERENCE');
  process.exit(2);
}

const WIDTH = 800;
const HEIGHT = 600;
const FRAME_RATE = 50;
const COMPARED_FRAME = 2450;
const sleep = ms => new Promise(done => setTimeout(done, ms));

// Runs in the page before its own scripts: notes what the program does through the browser's
// interfaces, so that the released page needs no hook of its own.
function probePage() {
  const probe = {
    iterations: 0, displayFrames: 0, framesWithTwoIterations: 0, scriptMs: 0,
    draws: 0, scriptProcessors: 0, latencyReads: 0,
  };
  window.vxProbe = probe;
  let inFrame = 0;
  const gl = WebGLRenderingContext.prototype;
  const colorMask = gl.colorMask;
  // The mask pass of every composed frame begins by turning all colour writes off.
  gl.colorMask = function (r, g, b, a) {
    if (!r && !g && !b && !a) {
      probe.iterations++;
      inFrame++;
    }
    return colorMask.call(this, r, g, b, a);
  };
  for (const name of ['drawArrays', 'drawElements']) {
    const draw = gl[name];
    gl[name] = function (...args) {
      probe.draws++;
      return draw.apply(this, args);
    };
  }
  const requestFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = callback => requestFrame(time => {
    inFrame = 0;
    const start = performance.now();
    try {
      callback(time);
    } finally {
      probe.scriptMs += performance.now() - start;
      probe.displayFrames++;
      if (inFrame > 1) probe.framesWithTwoIterations++;
    }
  });
  // The sound goes through the program's own AudioWorklet; a ScriptProcessorNode would run on
  // the page's thread, behind every frame.
  const createScriptProcessor = BaseAudioContext.prototype.createScriptProcessor;
  BaseAudioContext.prototype.createScriptProcessor = function (...args) {
    probe.scriptProcessors++;
    return createScriptProcessor.apply(this, args);
  };
  // Firefox asks its sound server for these on the page's thread, which may hang the tab while
  // sound plays.
  const outputLatency = Object.getOwnPropertyDescriptor(AudioContext.prototype, 'outputLatency')?.get;
  if (outputLatency) {
    Object.defineProperty(AudioContext.prototype, 'outputLatency', {
      configurable: true,
      get() { probe.latencyReads++; return outputLatency.call(this); },
    });
  }
  const getOutputTimestamp = AudioContext.prototype.getOutputTimestamp;
  AudioContext.prototype.getOutputTimestamp = function () {
    probe.latencyReads++;
    return getOutputTimestamp.call(this);
  };
  // What the sound does beside the program's own: the visitor's tracks, which stream through an
  // <audio> element (the one last played) and are never decoded whole; and what reaches the
  // speakers, as whatever is connected to a destination is heard by an analyser of the probe's too.
  const heard = { decodes: 0, media: null, tap: null };
  window.vxHeard = heard;
  const decodeAudioData = BaseAudioContext.prototype.decodeAudioData;
  BaseAudioContext.prototype.decodeAudioData = function (...args) {
    heard.decodes++;
    return decodeAudioData.apply(this, args);
  };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    heard.media = this;
    return play.call(this);
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      if (heard.tap?.context !== this.context) {
        heard.tap = this.context.createAnalyser();
        heard.tap.fftSize = 2048;
      }
      connect.call(this, heard.tap);
    }
    return connect.call(this, target, ...rest);
  };
  // The destination's peak level over the analyser's last 2048 frames.
  heard.peak = () => {
    if (!heard.tap) return 0;
    const data = new Float32Array(heard.tap.fftSize);
    heard.tap.getFloatTimeDomainData(data);
    return data.reduce((peak, value) => Math.max(peak, Math.abs(value)), 0);
  };
}

// CPU seconds of the browser's processes by their kind (renderer, gpu-process, ...), where /proc
// tells, else null: for saying where the time of an iteration goes.
function browserCpuSeconds(browserPid) {
  const ticksPerSecond = 100;
  const processes = new Map();
  try {
    for (const pid of readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        // Chromium rewrites its command line into one string with --type=KIND; Firefox's
        // children keep theirs, -contentproc first and their kind last.
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        const args = cmdline.split('\0').filter(Boolean);
        const kind = /--type=(\S+)/.exec(cmdline)?.[1] ??
          (args.includes('-contentproc') ? args.at(-1) : 'browser');
        processes.set(pid, { parent: fields[1], kind, seconds: (Number(fields[11]) + Number(fields[12])) / ticksPerSecond });
      } catch {
        // gone meanwhile
      }
    }
  } catch {
    return null;
  }
  const root = processes.get(String(browserPid));
  if (!root) return null;
  const seconds = { browser: root.seconds };
  const addChildren = parent => {
    for (const [pid, process] of processes) {
      if (process.parent !== parent) continue;
      seconds[process.kind] = (seconds[process.kind] ?? 0) + process.seconds;
      addChildren(pid);
    }
  };
  addChildren(String(browserPid));
  return seconds;
}

let server;
before(async () => { server = await serveFolder(served); });
after(async () => { await server?.close(); });

// A browser to check in: { name, browser, engine, outputLatencyMs, openPage(folder, options) }.
// openPage gives a fresh page on one of the served folders, probed; errors collects what goes
// wrong on it. outputLatencyMs, where the browser's sound goes to a server of ours, asks it.
function session(name, { browser, engine, outputLatencyMs = null }) {
  const openPage = async (folder, { viewport = { width: 1280, height: 720 }, before: inject } = {}) => {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const errors = collectErrors(page);
    await page.evaluateOnNewDocument(probePage);
    if (inject) await page.evaluateOnNewDocument(inject);
    return { page, errors, url: `${server.url}${folder}/` };
  };
  return { name, browser, engine, outputLatencyMs, openPage };
}

const state = page => page.evaluate(() => document.body.dataset.state);
// The sound's blocks are counted at the worklet's output (window.vxAudioStats).
const probe = page => page.evaluate(() => ({
  ...window.vxProbe,
  audioBuffers: window.vxAudioStats?.blocks ?? 0,
  audibleBuffers: window.vxAudioStats?.audibleBlocks ?? 0,
}));
const waitForState = (page, wanted, timeout = 120000) =>
  page.waitForFunction(want => want.includes(document.body.dataset.state), { timeout }, [wanted].flat());
// The sound output says whether sound is heard once its start has settled, which a loaded
// machine may take seconds to do.
const waitForSound = (page, wanted) => page.waitForFunction(
  want => document.documentElement.dataset.sound === want, { timeout: 30000 }, wanted);
const visibleText = (page, selector) => page.$eval(selector, element =>
  getComputedStyle(element).display === 'none' ? null : element.innerText.trim());

async function releasedPage(t, { name, browser, engine, openPage }) {
  const { page, errors, url } = await openPage('release');
  try {
    await t.test('the gate shows before the program has loaded, with the download progress', async () => {
      // The program's download is held back until the gate has been seen.
      let releaseWasm;
      const wasmHeld = new Promise(done => { releaseWasm = done; });
      const hold = request => {
        if (request.url().endsWith('/vornitrax.wasm')) {
          wasmHeld.then(() => request.continue());
        } else {
          request.continue();
        }
      };
      await page.setRequestInterception(true);
      page.on('request', hold);
      await page.goto(url, { waitUntil: 'domcontentloaded' });
      assert.equal(await page.title(), 'Vornitrax');
      assert.match(await visibleText(page, '#gate'), /^Click to start/);
      assert.equal(await state(page), 'loading');
      // The media arrive, the program does not: the bar stands part of the way.
      await page.waitForFunction(() => parseFloat(document.querySelector('#progress span').style.width) > 0);
      const shown = await page.$eval('#progress span', bar => parseFloat(bar.style.width));
      assert.ok(shown > 0 && shown < 100, `progress ${shown}%`);
      assert.match(await visibleText(page, '#gate-note'), /Loading\u2026 \d+%/);
      releaseWasm();
      await waitForState(page, 'ready');
      page.off('request', hold);
      await page.setRequestInterception(false);
      assert.equal(await page.$eval('#progress span', bar => bar.style.width), '100%');
      const canvas = await page.$eval('#canvas', c => [c.width, c.height]);
      assert.deepEqual(canvas, [WIDTH, HEIGHT]);
    });

    await t.test('a click starts it: WebGL with stencil bits, Web Audio playing the music, the scene drawn', async () => {
      await page.click('#gate');
      await page.waitForFunction(() => window.vxProbe.iterations >= 10, { timeout: 60000 });
      assert.equal(await state(page), 'running');
      const context = await page.evaluate(() => {
        const canvas = document.getElementById('canvas');
        const gl = canvas.getContext('webgl');
        return {
          size: [canvas.width, canvas.height],
          stencilBits: gl.getParameter(gl.STENCIL_BITS),
          stencilAsked: gl.getContextAttributes().stencil,
        };
      });
      assert.deepEqual(context.size, [WIDTH, HEIGHT]);
      assert.ok(context.stencilAsked && context.stencilBits >= 1, `stencil: ${JSON.stringify(context)}`);

      const audio = () => page.evaluate(() => ({
        state: Module.vxAudioContext.state,
        time: Module.vxAudioContext.currentTime,
        sound: document.documentElement.dataset.sound,
        buffers: window.vxAudioStats.blocks,
        audible: window.vxAudioStats.audibleBlocks,
        scriptProcessors: window.vxProbe.scriptProcessors,
        latencyReads: window.vxProbe.latencyReads,
      }));
      await waitForSound(page, 'on');
      const first = await audio();
      await sleep(1000);
      const second = await audio();
      assert.equal(second.state, 'running');
      assert.equal(second.sound, 'on');
      assert.equal(second.scriptProcessors, 0);
      if (engine === 'firefox') assert.equal(second.latencyReads, 0, 'the page read the output latency in Firefox');
      assert.ok(second.time > first.time, `Web Audio's clock stands at ${second.time} s`);
      // Each buffer that the mixer fills moves the music's play position on by its length.
      assert.ok(second.audible > first.audible, `audible buffers: ${first.audible}, then ${second.audible}`);

      const shot = decodePng(await (await page.$('#canvas')).screenshot({ type: 'png' }));
      const colours = new Set();
      let lit = 0;
      for (let i = 0; i < shot.data.length; i += 4) {
        const [r, g, b] = shot.data.subarray(i, i + 3);
        colours.add((r << 16) | (g << 8) | b);
        if (r + g + b > 30) lit++;
      }
      // The lattice alone fills most of the frame in greys; the logo, waveforms and credits add colours.
      assert.ok(lit > 0.4 * shot.width * shot.height, `lit pixels: ${lit}`);
      assert.ok(colours.size >= 16, `colours: ${colours.size}`);
    });

    await t.test('the rate: one iteration per display frame at most, never more than 50 a second', async () => {
      const browserPid = browser.process()?.pid;
      const cpuBefore = browserCpuSeconds(browserPid);
      const start = await probe(page);
      const started = Date.now();
      await sleep(10000);
      const end = await probe(page);
      const cpuAfter = browserCpuSeconds(browserPid);
      const seconds = (Date.now() - started) / 1000;
      const iterations = end.iterations - start.iterations;
      const frames = end.displayFrames - start.displayFrames;
      console.log(`# ${name}: iterations/s over ${seconds.toFixed(1)} s: ${(iterations / seconds).toFixed(1)}` +
        ` (display frames/s ${(frames / seconds).toFixed(1)},` +
        ` script ${((end.scriptMs - start.scriptMs) / Math.max(frames, 1)).toFixed(1)} ms per display frame)`);
      if (cpuBefore && cpuAfter && iterations > 0) {
        const perIteration = Object.keys(cpuAfter).map(kind =>
          `${kind} ${(1000 * (cpuAfter[kind] - (cpuBefore[kind] ?? 0)) / iterations).toFixed(1)}`);
        console.log(`# ${name}: CPU ms per iteration: ${perIteration.join(', ')}`);
      }
      assert.equal(end.framesWithTwoIterations, 0);
      assert.ok(iterations <= FRAME_RATE * seconds + 2, `${iterations} iterations in ${seconds} s`);
    });

    await t.test('fullscreen fits the picture to the screen at 4:3, sharp, and a double click leaves', async () => {
      await page.click('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
      const box = await page.$eval('#canvas', canvas => {
        const rect = canvas.getBoundingClientRect();
        return {
          width: rect.width, height: rect.height, left: rect.left, top: rect.top,
          screen: [innerWidth, innerHeight], pixels: [canvas.width, canvas.height],
          rendering: getComputedStyle(canvas).imageRendering,
        };
      });
      const scale = Math.min(box.screen[0] / WIDTH, box.screen[1] / HEIGHT);
      assert.ok(Math.abs(box.width - WIDTH * scale) < 1 && Math.abs(box.height - HEIGHT * scale) < 1,
        `canvas shown at ${box.width} x ${box.height} on ${box.screen}`);
      assert.ok(Math.abs(box.left - (box.screen[0] - box.width) / 2) < 1, 'centred');
      assert.deepEqual(box.pixels, [WIDTH, HEIGHT]);
      assert.equal(box.rendering, 'pixelated');
      await page.mouse.click(box.left + 10, box.top + 10, { count: 2 });
      await page.waitForFunction(() => document.fullscreenElement === null);
    });

    await t.test('a hidden page draws nothing, plays on, and comes back without a burst', async () => {
      const other = await browser.newPage();
      try {
        await other.bringToFront();
        await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 5000 });
        const hidden = await probe(page);
        await sleep(3000);
        const stillHidden = await probe(page);
        await page.bringToFront();
        await page.waitForFunction(() => document.visibilityState === 'visible');
        const shown = await probe(page);
        await sleep(500);
        const later = await probe(page);
        assert.equal(stillHidden.iterations - hidden.iterations, 0, 'drew while hidden');
        // The music went on, a block at every report of the worklet, so the analysis finds it further on.
        assert.ok(stillHidden.audioBuffers - hidden.audioBuffers >= 20,
          `${stillHidden.audioBuffers - hidden.audioBuffers} audio buffers in 3 s hidden`);
        assert.ok(later.iterations - shown.iterations <= FRAME_RATE / 2 + 2,
          `${later.iterations - shown.iterations} iterations in the first 500 ms back`);
      } finally {
        await other.close();
      }
    });

    await t.test('holding Escape ends it: no more drawing, the sound stops, the page says so', async () => {
      await page.evaluate(() => { window.vxSound = Module.vxAudioContext; });
      await page.keyboard.down('Escape');
      try {
        await waitForState(page, 'ended', 10000);
      } finally {
        await page.keyboard.up('Escape');
      }
      assert.match(await visibleText(page, '#ended'), /ended.*start it again/s);
      const ended = await probe(page);
      await sleep(500);
      const later = await probe(page);
      assert.equal(later.iterations, ended.iterations);
      assert.equal(later.audioBuffers, ended.audioBuffers);
      assert.equal(await page.evaluate(() => window.vxSound.state), 'closed');
      assert.deepEqual(errors, []);
    });
  } finally {
    await page.close();
  }
}
releasedPage.title = 'the released page: gate, start, sound, picture, pacing, fullscreen, hidden tab and Escape';

async function comparedFrame(t, { name, openPage }) {
  const { page, errors, url } = await openPage('check');
  try {
    await page.goto(url);
    await waitForState(page, ['ready', 'failed']);
    await page.click('#gate');
    await waitForState(page, ['running', 'failed']);
    assert.equal(await state(page), 'running', await page.$eval('#error-text', e => e.textContent));
    const frame = Buffer.from(await page.evaluate((frameNumber, bytes) => {
      const at = Module._vx_check_frame(frameNumber);
      if (!at) return '';
      const rows = Module.HEAPU8.subarray(at, at + bytes);
      let text = '';
      for (let i = 0; i < rows.length; i += 0x8000) text += String.fromCharCode(...rows.subarray(i, i + 0x8000));
      return btoa(text);
    }, COMPARED_FRAME, WIDTH * HEIGHT * 3), 'base64');
    assert.equal(frame.length, WIDTH * HEIGHT * 3, 'the check program drew no frame');
    const reference = decodePng(readFileSync(referencePath));
    assert.deepEqual([reference.width, reference.height], [WIDTH, HEIGHT]);

    let squares = 0;
    let within1 = 0;
    let largest = 0;
    for (let p = 0; p < WIDTH * HEIGHT; p++) {
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        const d = frame[p * 3 + c] - reference.data[p * 4 + c];
        squares += d * d;
        worst = Math.max(worst, Math.abs(d));
      }
      if (worst <= 1) within1++;
      largest = Math.max(largest, worst);
    }
    const mse = squares / (WIDTH * HEIGHT * 3);
    const psnr = mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / mse);
    const share = 100 * within1 / (WIDTH * HEIGHT);
    console.log(`# frame ${COMPARED_FRAME}, ${name} vs the capture tool: PSNR ${psnr.toFixed(1)} dB,` +
      ` ${share.toFixed(2)}% of pixels within 1 per channel, largest difference ${largest}`);
    assert.ok(psnr >= 45, `PSNR ${psnr} dB`);
    assert.ok(share >= 99.5, `${share}% within 1`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
}
comparedFrame.title = `the check page draws frame ${COMPARED_FRAME} as the capture tool's ES 2 renderer does`;

async function missingTile(t, { openPage }) {
  const { page, errors, url } = await openPage('no-tile');
  try {
    await page.goto(url);
    await waitForState(page, 'ready');
    await page.click('#gate');
    await waitForState(page, 'failed', 30000);
    assert.equal(await visibleText(page, '#error-text'),
      'Vornitrax: cannot load "media/tile.png": not found in the working folder (/media/tile.png)');
    assert.equal((await probe(page)).draws, 0);
    assert.deepEqual(errors, [`HTTP 404: ${url}media/tile.png`]);
  } finally {
    await page.close();
  }
}
missingTile.title = 'without media/tile.png the page names the file and draws nothing';

async function missingFeatures(t, { openPage }) {
  const cases = [
    {
      name: 'no WebGL',
      before: () => {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
          return /webgl/.test(type) ? null : getContext.call(this, type, ...rest);
        };
      },
      message: /^Vornitrax: cannot start: this browser has no WebGL$/,
    },
    {
      name: 'no WebGL, for a reason the browser gives',
      before: () => {
        HTMLCanvasElement.prototype.getContext = function (type) {
          if (!/webgl/.test(type)) return null;
          this.dispatchEvent(new WebGLContextEvent('webglcontextcreationerror', { statusMessage: 'GPU blocked' }));
          return null;
        };
      },
      message: /^Vornitrax: cannot start: this browser has no WebGL \(GPU blocked\)$/,
    },
    {
      name: 'no stencil bits',
      before: () => {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (type, attributes) {
          return getContext.call(this, type, /webgl/.test(type) ? { ...attributes, stencil: false } : attributes);
        };
      },
      message: /^Vornitrax: cannot start: this browser has no WebGL with a stencil buffer$/,
    },
    {
      name: 'no WebAssembly',
      before: () => { delete window.WebAssembly; },
      message: /^Vornitrax: cannot start: this browser has no WebAssembly$/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, errors, url } = await openPage('release', { before: c.before });
      try {
        await page.goto(url);
        await waitForState(page, ['ready', 'failed']);
        if (await state(page) === 'ready') await page.click('#gate');
        await waitForState(page, 'failed', 30000);
        assert.match(await visibleText(page, '#error-text'), c.message);
        assert.equal((await probe(page)).draws, 0);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }
}
missingFeatures.title = 'a browser without WebGL, stencil bits or WebAssembly gets the reason on the page';

// Where the logo is drawn, below the giant scroller and above the credits: without the music's
// clock only the analysis' first window is ever seen there, and nothing in it moves.
const LOGO_AREA = { x: 0, y: 170, width: WIDTH, height: 340 };

// The share of LOGO_AREA's pixels that differ between two canvas screenshots.
function logoAreaChange(first, second) {
  let changed = 0;
  for (let y = LOGO_AREA.y; y < LOGO_AREA.y + LOGO_AREA.height; y++) {
    for (let x = LOGO_AREA.x; x < LOGO_AREA.x + LOGO_AREA.width; x++) {
      const i = 4 * (y * first.width + x);
      if (first.data[i] !== second.data[i] || first.data[i + 1] !== second.data[i + 1] ||
          first.data[i + 2] !== second.data[i + 2]) changed++;
    }
  }
  return changed / (LOGO_AREA.width * LOGO_AREA.height);
}

const canvasShot = async page => decodePng(await (await page.$('#canvas')).screenshot({ type: 'png' }));

async function pictureMovesWithoutSound(t, { name, openPage }) {
  const { page, errors, url } = await openPage('release', {
    // Counts the page's calls to try the sound again, keeping the sound output's own.
    before: () => {
      window.vxRetries = 0;
      let retry;
      Object.defineProperty(window, 'vxRetrySound', {
        configurable: true,
        get: () => () => { window.vxRetries++; return retry?.(); },
        set: value => { retry = value; },
      });
    },
  });
  try {
    await page.goto(url);
    await waitForState(page, 'ready');
    await page.click('#gate');
    await page.waitForFunction(() => window.vxProbe.iterations >= 10, { timeout: 60000 });
    await waitForSound(page, 'off');
    assert.equal(await visibleText(page, '#no-sound'), 'no sound');
    const first = await canvasShot(page);
    await sleep(2000);
    const second = await canvasShot(page);
    const change = logoAreaChange(first, second);
    console.log(`# ${name}: ${(100 * change).toFixed(1)}% of the logo's area changed in 2 s without sound`);
    assert.ok(change > 0.01, `${(100 * change).toFixed(2)}% of the logo's area changed`);
    await page.click('#no-sound');
    assert.equal(await page.evaluate(() => window.vxRetries), 1);
    assert.equal(await state(page), 'running');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
}
pictureMovesWithoutSound.title = 'without a sound server the picture moves and the page says "no sound"';

// The sound's continuity while every frame takes 60 ms longer, as on a slow phone: the worklet's
// queue must ride it out with no gap over 20 ms. Prints the rate, the worst gap and how far the
// mixer runs ahead of what is heard, which the picture does not follow, and the picture's offset
// from the sound: by the browser's own output timestamps, or where reading them may hang the
// browser (Firefox), by the audio clock less the latency that our sound server gives.
const EXTRA_FRAME_MS = 60;
const LONGEST_GAP_MS = 20;
async function soundContinuity(t, { name, openPage, outputLatencyMs }) {
  const { page, errors, url } = await openPage('release', {
    before: `window.vxExtraFrameMs = ${EXTRA_FRAME_MS};`,
  });
  try {
    await page.goto(url);
    await waitForState(page, 'ready');
    await page.click('#gate');
    await waitForSound(page, 'on');
    const sample = async () => ({
      ...await page.evaluate(byStamps => {
        const output = Module.vxSoundOutput;
        const context = output.context;
        const lead = output.lead();
        // The mixer's frame that the audio clock, or the output timestamp, says is heard now.
        const heardBy = time => output.report.next + time * output.rate - output.report.contextFrame;
        let stampMs = null;
        let latencyMs = null;
        if (byStamps) {
          const stamp = context.getOutputTimestamp();
          const playing = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
          stampMs = 1000 * (output.heardFrame - heardBy(playing)) / output.rate;
          latencyMs = 1000 * (context.outputLatency ?? 0);
        }
        return {
          iterations: window.vxProbe.iterations, stats: { ...window.vxAudioStats },
          leadMs: 1000 * lead / output.rate, stampMs, latencyMs,
          clockMs: 1000 * (output.heardFrame - heardBy(context.currentTime)) / output.rate,
        };
      }, !outputLatencyMs),
      ...(outputLatencyMs ? { latencyMs: await outputLatencyMs() } : {}),
    });
    const first = await sample();
    const samples = [];
    const started = Date.now();
    while (Date.now() - started < 8000) {
      await sleep(250);
      samples.push(await sample());
    }
    const last = samples.at(-1);
    const seconds = (Date.now() - started) / 1000;
    const mean = values => values.reduce((a, b) => a + b, 0) / values.length;
    // Ahead of the sound when positive.
    const offset = outputLatencyMs
      ? `the picture is off the sound server's output by ${mean(samples.map(s => s.clockMs + s.latencyMs)).toFixed(1)} ms ` +
        `(the stream's latency there ${mean(samples.map(s => s.latencyMs)).toFixed(1)} ms)`
      : `the picture is off the output timestamps by ${mean(samples.map(s => s.stampMs)).toFixed(1)} ms ` +
        `(output latency ${last.latencyMs.toFixed(1)} ms)`;
    console.log(`# ${name}, sound with ${EXTRA_FRAME_MS} ms more per frame: ` +
      `${((last.iterations - first.iterations) / seconds).toFixed(1)} iterations/s, ` +
      `worst gap ${last.stats.maxGapMs.toFixed(1)} ms, ${last.stats.lateBlocks} late of ${last.stats.blocks} blocks; ` +
      `the mixer leads the ear by ${mean(samples.map(s => s.leadMs)).toFixed(0)} ms, ${offset}`);
    assert.ok(last.stats.blocks > first.stats.blocks, 'no blocks played');
    assert.ok(last.stats.maxGapMs <= LONGEST_GAP_MS, `a gap of ${last.stats.maxGapMs} ms`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
}
soundContinuity.title = `the sound plays on with no gap over ${LONGEST_GAP_MS} ms while every frame takes ${EXTRA_FRAME_MS} ms longer`;

// The visitor's own tracks (made by scripts/check-web in tracks/), given to the page as a file
// picker or a drop gives them: through the file input's change, or a drop on the picture.
const TONE_TRACKS = [
  { file: 'Testband - Tone One.mp3', name: 'Testband - Tone One' },
  { file: 'Testband - Tone Two.opus', name: 'Testband - Tone Two' },
];
const TONE_SECONDS = 6;  // then 6 s of silence
const ONE_HOUR = 'One Hour.wav';
const START_MS = 2000;
const TYPES = { mp3: 'audio/mpeg', opus: 'audio/ogg', wav: 'audio/wav' };
const chooseTracks = (page, files, how = 'input') => page.evaluate(async (files, how, types) => {
  const transfer = new DataTransfer();
  for (const file of files) {
    const blob = await (await fetch(`../tracks/${encodeURIComponent(file)}`)).blob();
    transfer.items.add(new File([blob], file, { type: types[file.split('.').pop()] }));
  }
  window.vxHeard.chosenAt = performance.now();
  if (how === 'drop') {
    document.getElementById('canvas').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  } else {
    const input = document.getElementById('music-files');
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }
}, files, how, TYPES);
// Waits until the track FILE has played to SECONDS.
const waitForTrackAt = (page, file, seconds, timeout = 15000) => page.waitForFunction((file, seconds) => {
  const media = window.vxHeard.media;
  return media && document.getElementById('music-note').textContent.includes(file.replace(/\.[^.]*$/, '')) &&
    !media.paused && media.currentTime >= seconds;
}, { timeout, polling: 50 }, file, seconds);
// The destination's highest peak over MS.
const destinationPeak = (page, ms) => page.evaluate(async ms => {
  let peak = 0;
  for (const end = performance.now() + ms; performance.now() < end;) {
    peak = Math.max(peak, window.vxHeard.peak());
    await new Promise(done => setTimeout(done, 20));
  }
  return peak;
}, ms);
const text = (page, selector) => page.$eval(selector, element => element.textContent);
// Two screenshots MS apart: the share of the logo's area that changed between them.
const logoChangeOver = async (page, ms) => {
  const first = await canvasShot(page);
  await sleep(ms);
  return logoAreaChange(first, await canvasShot(page));
};
// The change of logoChangeOver once it passes 2%, or the largest in TIMEOUT: a loaded machine's
// pages draw late and few frames.
const logoMoves = async (page, timeout = 10000) => {
  let largest = 0;
  for (const end = Date.now() + timeout; largest <= 0.02 && Date.now() < end;) {
    largest = Math.max(largest, await logoChangeOver(page, 300));
  }
  return largest;
};
// The change of logoChangeOver once it is below 0.2%, or the smallest in TIMEOUT.
const logoStill = async (page, timeout = 5000) => {
  let smallest = 1;
  for (const end = Date.now() + timeout; smallest >= 0.002 && Date.now() < end;) {
    smallest = Math.min(smallest, await logoChangeOver(page, 300));
  }
  return smallest;
};
// Waits, for TIMEOUT at most, until the destination's peak over 300 ms passes the test WANTED:
// the sound that reaches it comes later than the element's clock says, the more so on a loaded
// machine. The last peak.
const destinationWhen = async (page, wanted, timeout = 10000) => {
  let peak;
  for (const end = Date.now() + timeout; !wanted(peak = await destinationPeak(page, 300)) && Date.now() < end;) {
    // on
  }
  return peak;
};

async function yourMusic(t, { name, openPage }) {
  const { page, errors, url } = await openPage('release');
  try {
    await page.goto(url);
    await waitForState(page, 'ready');
    await page.click('#gate');
    await waitForSound(page, 'on');

    for (const track of TONE_TRACKS) {
      await t.test(`${track.file}: the logo reacts in the tone, the speakers get it, the credits name it`, async () => {
        await chooseTracks(page, [track.file]);
        await waitForTrackAt(page, track.file, 0.5);
        const credits = await page.evaluate(() => document.documentElement.dataset.credits);
        assert.ok(credits.toUpperCase().includes(track.name.toUpperCase()), `credits: ${credits}`);
        assert.equal(await text(page, '#music-note'), `Playing 1 of 1: ${track.name}`);
        const inTone = await logoMoves(page);
        const tonePeak = await destinationWhen(page, peak => peak > 0.2);
        await waitForTrackAt(page, track.file, TONE_SECONDS);
        const silentPeak = await destinationWhen(page, peak => peak < 0.01);
        const inSilence = await logoStill(page);
        console.log(`# ${name}, ${track.file}: the logo's area changed ${(100 * inTone).toFixed(1)}% in the tone, ` +
          `${(100 * inSilence).toFixed(1)}% in the silence; the destination's peak ${tonePeak.toFixed(3)}, then ${silentPeak.toFixed(3)}`);
        assert.ok(inTone > 0.01 && inSilence < 0.002, `logo: ${inTone} in the tone, ${inSilence} after`);
        assert.ok(tonePeak > 0.2 && silentPeak < 0.01, `destination: ${tonePeak} in the tone, ${silentPeak} after`);
      });
    }

    await t.test('a text file named .mp3 is named on the page and skipped; a dropped track plays', async () => {
      await chooseTracks(page, ['notes.mp3', TONE_TRACKS[0].file]);
      await waitForTrackAt(page, TONE_TRACKS[0].file, 0.2);
      assert.match(await text(page, '#music-problems'), /^Cannot play "notes\.mp3": the browser cannot decode it/);
      assert.equal(await text(page, '#music-note'), `Playing 1 of 1: ${TONE_TRACKS[0].name}`);
      await chooseTracks(page, [TONE_TRACKS[1].file], 'drop');
      await waitForTrackAt(page, TONE_TRACKS[1].file, 0.2);
      assert.equal(await text(page, '#music-problems'), '');
    });

    await t.test(`a one-hour track plays within ${START_MS / 1000} s of being chosen, never decoded whole`, async () => {
      await chooseTracks(page, [ONE_HOUR]);
      await waitForTrackAt(page, ONE_HOUR, 0.01, 20000);
      const { ms, duration, decodes } = await page.evaluate(() => ({
        ms: performance.now() - window.vxHeard.chosenAt,
        duration: window.vxHeard.media.duration,
        decodes: window.vxHeard.decodes,
      }));
      console.log(`# ${name}: the one-hour track played ${ms.toFixed(0)} ms after it was chosen`);
      assert.ok(Math.abs(duration - 3600) < 1, `duration ${duration}`);
      assert.equal(decodes, 0);
      assert.ok(ms < START_MS, `${ms} ms`);
    });

    await t.test("the demo's own music comes back with its credits", async () => {
      await page.click('#own-music');
      assert.equal(await page.evaluate(() => document.body.dataset.music), 'own');
      assert.equal(await page.evaluate(() => document.documentElement.dataset.credits), undefined);
      assert.ok(await page.evaluate(() => window.vxHeard.media.paused));
      assert.ok(await destinationPeak(page, 1000) > 0.05, 'the demo\'s music is not heard');
    });

    await t.test('listening: the logo reacts to the microphone, and nothing reaches the speakers', async () => {
      await page.click('#listen');
      await page.waitForFunction(() => document.body.dataset.music === 'listen', { timeout: 10000 });
      assert.equal(await text(page, '#listen'), 'Stop listening');
      const change = await logoMoves(page);
      const peak = await destinationPeak(page, 1000);
      console.log(`# ${name}, listening: the logo's area changed ${(100 * change).toFixed(1)}%, the destination's peak ${peak}`);
      // Firefox's fake microphone is quiet: any movement is the analysis hearing it.
      assert.ok(change > 0.002, `logo: ${change}`);
      assert.equal(peak, 0);
      await page.click('#listen');
      assert.equal(await page.evaluate(() => document.body.dataset.music), 'own');
      assert.ok(await destinationPeak(page, 1000) > 0.05, 'the demo\'s music is not heard again');
    });

    await t.test('a refused microphone, or none, is said in words, and the music plays on', async () => {
      const refusals = [
        { error: 'NotAllowedError', words: /^Listening was not allowed: .* The music plays on\.$/ },
        { error: 'NotFoundError', words: /^There is no microphone or line-in to listen to\. The music plays on\.$/ },
      ];
      // Whatever came before, the page is not listening now.
      if (await text(page, '#listen') === 'Stop listening') await page.click('#listen');
      for (const { error, words } of refusals) {
        await page.evaluate(name => {
          navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('refused', name));
        }, error);
        await page.click('#listen');
        await page.waitForFunction(() => document.getElementById('music-problems').textContent !== '');
        assert.match(await text(page, '#music-problems'), words);
        assert.equal(await page.evaluate(() => document.body.dataset.music), 'own');
        assert.equal(await text(page, '#listen'), 'Listen');
      }
      assert.ok(await destinationPeak(page, 500) > 0.05, 'the demo\'s music stopped');
    });
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
}
yourMusic.title = 'your music: tracks picked and dropped, bad ones skipped, a one-hour one, the microphone';

// Whether BOX lies inside the viewport.
const inView = (box, viewport) =>
  box.left >= 0 && box.top >= 0 && box.right <= viewport.width + 0.5 && box.bottom <= viewport.height + 0.5;

async function phone(t, { openPage }) {
  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    await t.test(`${viewport.width} x ${viewport.height}: the picture fits, a tap starts it and a tap on End ends it`, async () => {
      const { page, errors, url } = await openPage('release', {
        viewport: { ...viewport, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
      });
      try {
        await page.goto(url);
        await waitForState(page, 'ready');
        const layout = await page.evaluate(() => {
          const box = selector => document.querySelector(selector).getBoundingClientRect().toJSON();
          return { canvas: box('#canvas'), fullscreen: box('#fullscreen'), scrolls: document.scrollingElement.scrollTop };
        });
        const { canvas, fullscreen } = layout;
        assert.ok(inView(canvas, viewport), `canvas at ${JSON.stringify(canvas)}`);
        assert.ok(inView(fullscreen, viewport), `Fullscreen at ${JSON.stringify(fullscreen)}`);
        assert.ok(Math.abs(canvas.width / canvas.height - 4 / 3) < 0.01, `canvas ${canvas.width} x ${canvas.height}`);
        // Fitted, not merely small: it takes the whole width, or nearly the whole height.
        const fill = Math.max(canvas.width / viewport.width, canvas.height / viewport.height);
        assert.ok(fill >= 0.85, `the canvas fills ${(100 * fill).toFixed(0)}% of the screen's side`);
        assert.match(await visibleText(page, '#gate'), /^Tap to start/);
        assert.match(await visibleText(page, '#controls'), /Double-tap.*Tap it, then End/s);

        await page.tap('#gate');
        await page.waitForFunction(() => window.vxProbe.iterations >= 5, { timeout: 60000 });
        assert.equal(await state(page), 'running');
        // The music's controls, in view; a tap on Your music opens the picker, for several files.
        for (const control of ['#your-music', '#listen']) {
          const box = await page.$eval(control, element => element.getBoundingClientRect().toJSON());
          assert.ok(inView(box, viewport), `${control} at ${JSON.stringify(box)}`);
        }
        const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }), page.tap('#your-music')]);
        assert.ok(chooser.isMultiple());
        await chooser.cancel();
        assert.equal(await visibleText(page, '#end'), null);
        await page.tap('#canvas');
        assert.equal(await visibleText(page, '#end'), 'End');
        await page.tap('#end');
        await waitForState(page, 'ended', 10000);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }
}
phone.title = 'on a phone, upright and sideways, with touch';

// Each run: a browser with what it needs around it, started through keep (which hands back what
// it is given and ends it after the run), and the checks that apply to it there.
// Both engines' fake microphones play a 300 Hz tone, which the logo's bands hear: Chromium's
// from the generated file, Firefox's of its own.
const fakeMicrophone = {
  chromium: [
    '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${path.resolve(served, 'tracks', 'microphone.wav')}`,
  ],
  firefox: {
    'media.navigator.streams.fake': true,
    'media.navigator.permission.disabled': true,
    'media.navigator.audio.fake_frequency': 300,
  },
};
const firefox = startSound => async keep => {
  const { display } = await keep(startXvfb());
  const sound = await keep(startSound());
  const { browser } = await keep(launchFirefox({ display, env: sound.env, prefs: fakeMicrophone.firefox }));
  return { browser, engine: 'firefox', outputLatencyMs: sound.outputLatencyMs };
};
const chromium = async keep => ({
  browser: (await keep(launchChromium({ args: fakeMicrophone.chromium }))).browser, engine: 'chromium',
});
const everywhere = [releasedPage, comparedFrame, missingTile, missingFeatures, yourMusic];
const runs = [
  { name: 'Chromium', start: chromium, checks: [...everywhere, phone, soundContinuity] },
  { name: 'Firefox ESR', start: firefox(startPulseAudio), checks: [...everywhere, soundContinuity] },
  { name: 'Firefox ESR without a sound server', start: firefox(noSoundServer), checks: [pictureMovesWithoutSound] },
];

for (const run of runs) {
  describe(run.name, () => {
    const started = [];
    let current;
    before(async () => {
      const keep = async starting => {
        const part = await starting;
        started.push(part);
        return part;
      };
      current = session(run.name, await run.start(keep));
    });
    // The last started ends first: the browser before its sound and display servers.
    after(async () => {
      for (const part of started.reverse()) await part.close();
    });
    for (const check of run.checks) test(check.title, t => check(t, current));
  });
}
