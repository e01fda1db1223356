// Drives a page in Debian's headless Chromium or Firefox ESR, served from a folder on 127.0.0.1.
// The browsers come from the system (VX_CHROMIUM, VX_FIREFOX, else on PATH), never from a
// download; Firefox draws WebGL only with a display, so it gets an Xvfb of its own, and its sound
// goes to a PulseAudio of its own or to none. Every process started here is ended by its pid, and
// each profile or runtime folder is a fresh one removed afterwards.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The path of the executable that VARIABLE names, else of the first of NAMES on PATH, or null.
function findExecutable(variable, names) {
  const candidates = process.env[variable]
    ? [process.env[variable]]
    : (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)
        .flatMap(dir => names.map(name => path.join(dir, name)));
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not this one
    }
  }
  return null;
}

export const findChromium = () => findExecutable('VX_CHROMIUM', ['chromium', 'chromium-browser']);
export const findFirefox = () => findExecutable('VX_FIREFOX', ['firefox-esr', 'firefox']);

// The switches, beyond puppeteer's own, that make the browser fit for a test on any machine.
export function chromiumArgs() {
  return [
    // WebGL on the CPU, the same on every machine, and with no display.
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    // Web Audio starts without a click, and its clock runs on a fake output device: the test
    // never reaches the user's sound server or speakers.
    '--autoplay-policy=no-user-gesture-required',
    '--disable-audio-output',
    // The network here is closed: nothing may wait on an update or sync server.
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    // Chromium's sandbox refuses to start as root; a normal user keeps it.
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
  ];
}

// Starts headless Chromium on a fresh profile. Resolves to { browser, close }: close() ends the
// browser and removes the profile.
export async function launchChromium({ executablePath = findChromium(), args = [] } = {}) {
  if (!executablePath) throw new Error('no Chromium: install it or set VX_CHROMIUM');
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'vx-chromium-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath,
      headless: true,
      userDataDir,
      args: [...chromiumArgs(), ...args],
    });
  } catch (error) {
    rmSync(userDataDir, { recursive: true, force: true });
    throw error;
  }
  return { browser, close: closer(browser, userDataDir) };
}

// Ends BROWSER and removes its profile.
function closer(browser, userDataDir) {
  const child = browser.process();
  return async () => {
    try {
      await browser.close();
    } catch {
      // a browser that no longer answers is ended below
    }
    // Signals only a process that is still ours: once it has exited, kill() sends nothing, so a
    // reused pid is never hit.
    if (child && child.exitCode === null && child.signalCode === null) {
      await new Promise(done => {
        child.once('exit', done);
        if (!child.kill('SIGKILL')) done();
      });
    }
    rmSync(userDataDir, { recursive: true, force: true });
  };
}

// Ends CHILD by its pid if it still runs, and resolves once it has gone.
function endChild(child) {
  return new Promise(done => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    child.once('exit', () => done());
    child.kill('SIGTERM');
  });
}

// A fresh folder in the temporary folder, with a short path: a socket's path has at most 107 bytes.
function shortFolder(prefix) {
  const base = tmpdir().length > 40 ? '/tmp' : tmpdir();
  return mkdtempSync(path.join(base, prefix));
}

// Starts an Xvfb of its own on a free display. Resolves to { display, close }.
export function startXvfb() {
  return new Promise((resolve, reject) => {
    // -displayfd: the server picks a free display and writes its number once it takes clients.
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    const endServer = () => server.kill('SIGTERM');
    process.once('exit', endServer);
    let errors = '';
    server.stderr.setEncoding('utf8').on('data', chunk => { errors = (errors + chunk).slice(-2000); });
    let number = '';
    server.stdio[3].setEncoding('utf8').on('data', chunk => {
      number += chunk;
      if (!number.includes('\n')) return;
      resolve({
        display: `:${number.trim()}`,
        close: () => {
          process.off('exit', endServer);
          return endChild(server);
        },
      });
    });
    server.once('error', reject);
    server.once('exit', code => {
      process.off('exit', endServer);
      reject(new Error(`Xvfb ended with ${code} before taking clients: ${errors}`));
    });
  });
}

// The variables that keep a sound client inside RUNTIME: it finds the PulseAudio there, or none
// when none runs, starts none of its own, and ALSA knows no device, so nothing reaches the
// user's sound server or speakers.
function soundClientEnv(runtime) {
  writeFileSync(path.join(runtime, 'client.conf'), 'autospawn = no\n');
  writeFileSync(path.join(runtime, 'alsa.conf'), '# no cards and no plug-ins\n');
  return {
    XDG_RUNTIME_DIR: runtime,
    PULSE_RUNTIME_PATH: path.join(runtime, 'pulse'),
    PULSE_STATE_PATH: path.join(runtime, 'pulse'),
    PULSE_SERVER: `unix:${path.join(runtime, 'pulse', 'native')}`,
    PULSE_CLIENTCONFIG: path.join(runtime, 'client.conf'),
    ALSA_CONFIG_PATH: path.join(runtime, 'alsa.conf'),
    PIPEWIRE_RUNTIME_DIR: runtime,
    JACK_NO_START_SERVER: '1',
  };
}

// A sound-free room: the variables for a client that finds no sound server at all.
// Resolves to { env, close }.
export async function noSoundServer() {
  const runtime = shortFolder('vx-nosound-');
  return { env: soundClientEnv(runtime), close: async () => rmSync(runtime, { recursive: true, force: true }) };
}

// Runs pactl with ARGS against the PulseAudio that ENV finds: resolves to what it prints, or null
// when it cannot be run or fails.
function pactl(env, args) {
  return new Promise(done => {
    const client = spawn('pactl', args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    client.stdout.setEncoding('utf8').on('data', chunk => { text += chunk; });
    client.once('error', () => done(null));
    client.once('close', code => done(code === 0 ? text : null));
  });
}

// The latency of the first stream that plays on the PulseAudio that ENV finds, from its buffer to
// the sink's output, in ms; null while none plays.
async function streamLatencyMs(env) {
  const listing = await pactl(env, ['list', 'sink-inputs']);
  if (listing === null) throw new Error('pactl list sink-inputs failed');
  const usec = name => Number(new RegExp(`${name} Latency: (\\d+) usec`).exec(listing)?.[1]);
  const total = usec('Buffer') + usec('Sink');
  return Number.isFinite(total) ? total / 1000 : null;
}

// Starts a PulseAudio of its own whose only output is a null sink. Resolves to
// { env, close, outputLatencyMs }: env lets a client find it and nothing else.
export async function startPulseAudio() {
  const runtime = shortFolder('vx-pulse-');
  const env = soundClientEnv(runtime);
  const socket = env.PULSE_SERVER.slice('unix:'.length);
  const server = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disallow-module-loading',
    '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    '-L', 'module-null-sink sink_name=vxnull rate=44100',
  ], { env: { ...process.env, ...env, HOME: runtime }, stdio: ['ignore', 'ignore', 'pipe'] });
  const endServer = () => server.kill('SIGTERM');
  process.once('exit', endServer);
  let errors = '';
  server.stderr.setEncoding('utf8').on('data', chunk => { errors = (errors + chunk).slice(-2000); });
  const close = async () => {
    process.off('exit', endServer);
    await endChild(server);
    rmSync(runtime, { recursive: true, force: true });
  };
  // Up once its socket answers.
  for (let tries = 0; ; tries++) {
    if (await pactl(env, ['info']) !== null) return { env, close, outputLatencyMs: () => streamLatencyMs(env) };
    if (tries === 100 || server.exitCode !== null) {
      await close();
      throw new Error(`PulseAudio did not start: ${errors}`);
    }
    await new Promise(done => setTimeout(done, 100));
  }
}

// Starts headless Firefox ESR over WebDriver BiDi on a fresh profile, drawing on DISPLAY, with
// ENV (a sound server's variables) on top of this process's and PREFS beside its own.
// Resolves to { browser, close }.
export async function launchFirefox({ executablePath = findFirefox(), display, env = {}, prefs = {} } = {}) {
  if (!executablePath) throw new Error('no Firefox: install firefox-esr or set VX_FIREFOX');
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'vx-firefox-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath,
      headless: true,
      userDataDir,
      env: { ...process.env, ...env, DISPLAY: display, MOZ_HEADLESS: '1' },
      extraPrefsFirefox: {
        // Web Audio starts without waiting for a gesture; WebGL on llvmpipe is no blocked GPU.
        'media.autoplay.default': 0,
        'media.autoplay.blocking_policy': 0,
        'webgl.force-enabled': true,
        // The network here is closed: nothing may wait on an update, telemetry or safe-browsing server.
        'app.update.enabled': false,
        'browser.safebrowsing.update.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
        ...prefs,
      },
    });
  } catch (error) {
    rmSync(userDataDir, { recursive: true, force: true });
    throw error;
  }
  return { browser, close: closer(browser, userDataDir) };
}

// Records what goes wrong on PAGE from now on: uncaught exceptions, console errors and requests
// that fail or are answered with an error status. Returns the array it fills, one line each.
// The browser's own request for /favicon.ico is not the page's and is left out; so is the console
// line that repeats a failed request, which is recorded with its address instead.
export function collectErrors(page) {
  const errors = [];
  const ours = url => new URL(url).pathname !== '/favicon.ico';
  page.on('pageerror', error => errors.push(`uncaught: ${error.message}`));
  page.on('console', message => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      errors.push(`console: ${message.text()}`);
    }
  });
  page.on('requestfailed', request => {
    // A request that was answered with an error status is recorded with its status below.
    if (ours(request.url()) && !request.response()) {
      errors.push(`request failed: ${request.url()} ${request.failure()?.errorText ?? ''}`);
    }
  });
  page.on('response', response => {
    if (response.status() >= 400 && ours(response.url())) {
      errors.push(`HTTP ${response.status()}: ${response.url()}`);
    }
  });
  return errors;
}

// Serves DIR over HTTP on 127.0.0.1, on a port the system picks. Resolves to { url, close }:
// url ends in '/', close() ends the server.
export function serveFolder(dir) {
  // A missing folder would otherwise be reported as a missing python3.
  if (!statSync(dir, { throwIfNoEntry: false })?.isDirectory()) {
    return Promise.reject(new Error(`no folder to serve: ${dir}`));
  }
  return new Promise((resolve, reject) => {
    // -u: the line that names the port must arrive at once, not when a buffer fills.
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
      cwd: dir,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    // If this process ends first, the server goes with it. kill() signals the server's pid only
    // while it runs.
    const endServer = () => server.kill('SIGTERM');
    process.once('exit', endServer);
    let output = '';
    let errors = '';
    const collect = chunk => {
      output += chunk;
      const match = /Serving HTTP on \S+ port (\d+)/.exec(output);
      if (match) {
        server.stdout.off('data', collect);
        server.stdout.resume();
        resolve({
          url: `http://127.0.0.1:${match[1]}/`,
          close: () => new Promise(done => {
            process.off('exit', endServer);
            if (server.exitCode !== null || server.signalCode !== null) return done();
            server.once('exit', () => done());
            endServer();
          }),
        });
      }
    };
    server.stdout.setEncoding('utf8').on('data', collect);
    // The request log is read and dropped, or a full pipe would stall the server; the tail is
    // kept for the message when it fails to start.
    server.stderr.setEncoding('utf8').on('data', chunk => { errors = (errors + chunk).slice(-2000); });
    server.once('error', error => {
      process.off('exit', endServer);
      reject(error);
    });
    server.once('exit', code => {
      process.off('exit', endServer);
      reject(new Error(`python3 -m http.server ended with ${code} before serving: ${errors}`));
    });
  });
}
