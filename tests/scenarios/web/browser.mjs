// Drives a page in Debian's headless Chromium, served from a folder on 127.0.0.1. Chromium comes
// from the system (VX_CHROMIUM, else chromium on PATH), never from a download; every process
// started here is ended by its pid, and the browser's profile is a fresh folder removed afterwards.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The path of Chromium's executable, or null where there is none.
export function findChromium() {
  const candidates = process.env.VX_CHROMIUM
    ? [process.env.VX_CHROMIUM]
    : (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)
        .flatMap(dir => ['chromium', 'chromium-browser'].map(name => path.join(dir, name)));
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
  const child = browser.process();
  const close = async () => {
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
  return { browser, close };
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
