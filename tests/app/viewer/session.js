// What the viewer's browser tests stand on: ossivane-host run and view as a rigger runs them, and the
// system's Chromium, headless, driven by puppeteer-core (which never fetches a browser of its own).
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Runs ossivane-host to the end; throws with what it printed when it fails.
function runHost(host, args) {
  const r = spawnSync(host, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (r.status !== 0) throw new Error(`ossivane-host ${args.join(' ')} exited ${r.status}: ${r.stdout}${r.stderr}`);
  return r;
}

// Starts ossivane-host view folder; resolves with the server process and the address it prints.
function startServer(host, folder) {
  return new Promise((resolve, reject) => {
    const server = spawn(host, ['view', folder], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    const timer = setTimeout(() => reject(new Error(`no address from ossivane-host view: ${out}${err}`)), 60000);
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/ at (http:\/\/127\.0\.0\.1:\d+\/) /);
      if (m) {
        clearTimeout(timer);
        resolve({ server, address: m[1], output: () => out + err });
      }
    });
    server.stderr.on('data', (d) => { err += d; });
    server.on('exit', (code) => reject(new Error(`ossivane-host view exited ${code}: ${out}${err}`)));
  });
}

// Sends SIGINT, as Ctrl-C does; resolves with the exit code.
function stopServer(server) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { server.kill('SIGKILL'); reject(new Error('the server did not stop on SIGINT')); }, 30000);
    server.on('exit', (code, signal) => { clearTimeout(timer); resolve(code === null ? signal : code); });
    server.kill('SIGINT');
  });
}

async function launchBrowser(puppeteerDir, chromium, width, height) {
  const puppeteer = require(puppeteerDir);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ossivane-viewer-profile-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    // WebGL on the CPU, asked for by name: a machine without a GPU has nothing else.
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', `--window-size=${width},${height}`];
  // As root, as in CI, Chromium starts only without its sandbox.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // headless: true is Chromium's new headless mode (puppeteer passes --headless=new).
  const browser = await puppeteer.launch({
    executablePath: chromium, args, headless: true, userDataDir: profile,
    defaultViewport: { width, height }, timeout: 120000, protocolTimeout: 300000,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Every console error, uncaught exception, failed request and refused answer of a page.
function watchProblems(page) {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`answer ${r.status()}: ${r.url()}`); });
  return problems;
}

// Opens a viewer page and waits until it shows the run, or says why it cannot ('' when it shows it).
// forTest: opened as the tests open it, asking for the hook they drive it by (window.ossivaneViewer);
// false: as a rigger opens it, the hook left out. query: more of the address's query, for a test.
async function openViewer(page, url, forTest = true, query = '') {
  await page.goto(forTest ? `${url}?test${query ? `&${query}` : ''}` : url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('viewer').classList.contains('ready') ||
    !document.getElementById('notice').hidden && /Cannot|failed/.test(document.querySelector('#notice p').textContent),
  { timeout: 120000 });
  return page.evaluate(() => document.getElementById('viewer').classList.contains('ready') ? '' :
    document.querySelector('#notice p').textContent);
}

module.exports = { runHost, startServer, stopServer, launchBrowser, watchProblems, openViewer };
