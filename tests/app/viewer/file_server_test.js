// ossivane-host view as a browser, and anything else on this machine, reaches it: it answers on
// 127.0.0.1, hands out the served folder's own files read-only, and nothing outside it, however the
// request names it; it reads no request body, answers ranges exactly, and keeps answering while slow
// clients hold connections. Requests are sent as raw bytes, so that no client tidies a path before it
// leaves. Every client loop is bounded and talks to 127.0.0.1 only.
//
// Environment: OSSIVANE_HOST (the program), OSSIVANE_TEST_OUT (the output folder, made anew).
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { spawnSync } = require('child_process');
const { startServer, stopServer } = require('./session');

const host = process.env.OSSIVANE_HOST;
const out = process.env.OSSIVANE_TEST_OUT;
assert.ok(host && out, 'OSSIVANE_HOST and OSSIVANE_TEST_OUT must be set');

const SECRET = 'the secret outside the served folder';
fs.rmSync(out, { recursive: true, force: true });
const served = path.join(out, 'served');
fs.mkdirSync(path.join(served, 'sub'), { recursive: true });
fs.writeFileSync(path.join(out, 'secret.txt'), SECRET);
fs.writeFileSync(path.join(served, 'arm.html'), '<!DOCTYPE html><title>arm</title>');
fs.writeFileSync(path.join(served, 'viewer.js'), 'export {};\n');
// Every byte different from its neighbours, so that a range's bytes show where they came from.
const GLB = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7 + i / 251) & 255));
fs.writeFileSync(path.join(served, 'arm.glb'), GLB);
fs.writeFileSync(path.join(served, 'sub', 'inner.txt'), 'inside');
fs.writeFileSync(path.join(served, '.hostcore-stage-1-0.new.arm.glb'), 'staged');
fs.symlinkSync(path.join(out, 'secret.txt'), path.join(served, 'leak.txt'));
fs.symlinkSync(out, path.join(served, 'up'));
fs.symlinkSync('/etc', path.join(served, 'etc'));
fs.symlinkSync(path.join(served, 'sub', 'inner.txt'), path.join(served, 'alias.txt'));
// Links to what a request may not name itself: a staged file, a hidden file in a sub-folder, and a file
// of a sibling folder whose name starts with the served folder's.
fs.mkdirSync(path.join(served, 'sub', '.hidden'));
fs.writeFileSync(path.join(served, 'sub', '.hidden', 'kept.txt'), SECRET);
fs.symlinkSync(path.join(served, '.hostcore-stage-1-0.new.arm.glb'), path.join(served, 'staged-alias.glb'));
fs.symlinkSync(path.join(served, 'sub', '.hidden', 'kept.txt'), path.join(served, 'hidden-alias.txt'));
fs.mkdirSync(path.join(out, 'served-sibling'));
fs.writeFileSync(path.join(out, 'served-sibling', 'next.txt'), SECRET);
fs.symlinkSync(path.join(out, 'served-sibling', 'next.txt'), path.join(served, 'sibling.txt'));

// One request as raw text; resolves with the status, the headers (lower-case names) and the body.
function request(port, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('connect', () => socket.write(text));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('end', () => {
      const all = Buffer.concat(chunks).toString('latin1');
      const split = all.indexOf('\r\n\r\n');
      const lines = all.slice(0, split).split('\r\n');
      const headers = {};
      for (const line of lines.slice(1)) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status: Number(lines[0].split(' ')[1]), headers, body: all.slice(split + 4) });
    });
  });
}

let server, port;
const ask = (method, target, hostHeader = `127.0.0.1:${port}`, body = '') =>
  request(port, `${method} ${target} HTTP/1.1\r\nHost: ${hostHeader}\r\nConnection: close\r\n` +
    (body ? `Content-Length: ${body.length}\r\n` : '') + `\r\n${body}`);

before(async () => {
  let address;
  ({ server, address } = await startServer(host, served));
  port = Number(new URL(address).port);
});

after(async () => {
  if (server) assert.strictEqual(await stopServer(server), 0, 'ossivane-host view stops on Ctrl-C with status 0');
});

describe('ossivane-host view', () => {
  it('serves the folder\'s files with the types a browser needs', async () => {
    const cases = [
      ['/arm.html', 'text/html', '<!DOCTYPE html><title>arm</title>'],
      ['/viewer.js', 'text/javascript', 'export {};\n'],
      ['/sub/inner.txt', 'text/plain', 'inside'],
      ['/alias.txt', 'text/plain', 'inside'],
      ['/arm.glb', 'model/gltf-binary', GLB.toString('latin1')],
    ];
    for (const [target, type, body] of cases) {
      const r = await ask('GET', target);
      assert.strictEqual(r.status, 200, target);
      assert.ok(r.headers['content-type'].startsWith(type), `${target}: ${r.headers['content-type']}`);
      assert.strictEqual(r.body, body, target);
      assert.strictEqual(r.headers['cache-control'], 'no-store', target);
    }
    const head = await ask('HEAD', '/arm.glb');
    assert.strictEqual(head.status, 200);
    assert.strictEqual(head.headers['content-length'], '3000');
    assert.strictEqual(head.body, '');
    const index = await ask('GET', '/');
    assert.strictEqual(index.status, 200);
    assert.match(index.body, /href="arm.html"/);
    assert.doesNotMatch(index.body, /viewer\.js|inner/, 'the index lists the pages only');
  });

  it('hands out nothing outside the folder, however the path names it', async () => {
    const refused = [
      '/../secret.txt',
      '/sub/../../secret.txt',
      '/%2e%2e/secret.txt',
      '/%2E%2E%2Fsecret.txt',
      '/sub%2f..%2f..%2fsecret.txt',
      '/%252e%252e/secret.txt',
      '/..%5csecret.txt',
      '/sub\\..\\..\\secret.txt',
      '//secret.txt',
      `/${out.replace(/^\//, '')}/secret.txt`,
      `${path.join(out, 'secret.txt')}`,
      '/leak.txt',
      '/up/secret.txt',
      '/etc/passwd',
      '/.hostcore-stage-1-0.new.arm.glb',
      '/staged-alias.glb',
      '/hidden-alias.txt',
      '/sub/.hidden/kept.txt',
      '/sibling.txt',
      '/arm.html%00.txt',
      '/./arm.html',
      '/sub',
      'secret.txt',
    ];
    for (const target of refused) {
      const r = await ask('GET', target);
      assert.ok(r.status >= 400 && r.status < 500, `${target}: ${r.status}`);
      assert.ok(!r.body.includes(SECRET) && !r.body.includes('root:') && !r.body.includes('staged'), `${target}: ${r.body}`);
    }
    // A link to a file a request may not name is refused as a request naming the file itself is.
    const staged = await ask('GET', '/.hostcore-stage-1-0.new.arm.glb');
    for (const alias of ['/staged-alias.glb', '/hidden-alias.txt']) {
      const r = await ask('GET', alias);
      assert.deepStrictEqual([r.status, r.body], [staged.status, staged.body], alias);
    }
  });

  it('is read-only', async () => {
    for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS']) {
      const r = await ask(method, '/arm.html', undefined, 'overwritten');
      assert.strictEqual(r.status, 405, method);
      assert.strictEqual(r.headers.allow, 'GET, HEAD', method);
    }
    assert.strictEqual(fs.readFileSync(path.join(served, 'arm.html'), 'utf8'), '<!DOCTYPE html><title>arm</title>');
  });

  it('answers only requests addressed to itself', async () => {
    const r = await ask('GET', '/arm.html', `rebound.example:${port}`);
    assert.strictEqual(r.status, 403);
    assert.strictEqual((await ask('GET', '/arm.html', `localhost:${port}`)).status, 200);
  });
});

// The server's resident memory, in MiB.
function residentMiB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
  return Number(m[1]) / 1024;
}

// Sends a request head and then up to total bytes of body, as fast as the server takes them, until the
// server answers and closes; resolves with the status and how much of the body went out.
function sendBody(port, head, total) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const block = Buffer.alloc(1 << 20);
    let written = 0, answer = '', done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      resolve({ status: Number(answer.split(' ')[1]), written, answer });
    };
    const timer = setTimeout(finish, 60000);
    const pump = () => {
      while (!done && written < total) {
        written += block.length;
        if (!socket.write(block)) return socket.once('drain', pump);
      }
    };
    socket.on('connect', () => { socket.write(head); pump(); });
    socket.on('data', (d) => { answer += d.toString('latin1'); });
    socket.on('error', finish);
    socket.on('close', finish);
  });
}

describe('ossivane-host view, asked for parts and sent bodies', () => {
  it('answers a range exactly, or with the whole file, never with a wrong length', async () => {
    const size = GLB.length;
    const part = (a, b) => GLB.subarray(a, b + 1).toString('latin1');
    const whole = GLB.toString('latin1');
    const cases = [
      // Range header, other headers, status, body, Content-Range
      ['bytes=0-9', '', 206, part(0, 9), `bytes 0-9/${size}`],
      ['bytes=2990-4000', '', 206, part(2990, 2999), `bytes 2990-2999/${size}`],
      ['bytes=2999-', '', 206, part(2999, 2999), `bytes 2999-2999/${size}`],
      ['bytes=-10', '', 206, part(2990, 2999), `bytes 2990-2999/${size}`],
      ['bytes=-5000', '', 206, whole, `bytes 0-2999/${size}`],
      ['bytes=3000-', '', 416, null, `bytes */${size}`],
      ['bytes=3010-4000', '', 416, null, `bytes */${size}`],
      ['bytes=-0', '', 416, null, `bytes */${size}`],
      ['bytes=0-1,5-6', '', 200, whole, undefined],
      // A unit HTTP does not know, or a range that does not parse: ignored.
      ['items=0-9', '', 200, whole, undefined],
      ['bytes=abc', '', 200, whole, undefined],
      ['bytes=9-1', '', 200, whole, undefined],
      // Unparsable after a first range the library kept: refused as unsatisfiable, with nothing sent.
      ['bytes=0-1,9-5', '', 416, '', undefined],
      ['bytes=0-9', 'If-Range: "something"\r\n', 200, whole, undefined],
    ];
    for (const [range, more, status, body, contentRange] of cases) {
      const r = await request(port, `GET /arm.glb HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nRange: ${range}\r\n${more}` +
        'Connection: close\r\n\r\n');
      assert.strictEqual(r.status, status, range);
      assert.strictEqual(Number(r.headers['content-length']), r.body.length, `${range}: the length told is the length sent`);
      if (body !== null) assert.ok(r.body === body, `${range}: ${r.body.length} bytes, not the ones asked for`);
      assert.strictEqual(r.headers['content-range'], contentRange, range);
    }
    const head = await request(port, `HEAD /arm.glb HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nRange: bytes=0-9\r\n` +
      'Connection: close\r\n\r\n');
    assert.deepStrictEqual([head.status, head.headers['content-length']], [200, String(size)]);
  });

  it('refuses a request without a Host header', async () => {
    for (const version of ['HTTP/1.1', 'HTTP/1.0']) {
      const r = await request(port, `GET /arm.html ${version}\r\nConnection: close\r\n\r\n`);
      assert.strictEqual(r.status, 400, version);
    }
    const r = await request(port, 'GET /arm.glb HTTP/1.1\r\nRange: items=0-9\r\nConnection: close\r\n\r\n');
    assert.strictEqual(r.status, 400, 'nor with a Range the library cannot parse');
  });

  it('refuses a request body without reading it, however large', async (t) => {
    const GiB = 1 << 30;
    const before = residentMiB(server.pid);
    const cases = [
      [`POST /arm.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: ${GiB}\r\n\r\n`, 405],
      [`PUT /arm.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: ${GiB}\r\n\r\n`, 405],
      [`GET /arm.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: ${GiB}\r\n\r\n`, 413],
      [`POST /arm.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nTransfer-Encoding: chunked\r\n\r\n`, 405],
      [`POST /arm.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: ${GiB}\r\nExpect: 100-continue\r\n\r\n`, 405],
    ];
    for (const [head, status] of cases) {
      const r = await sendBody(port, head, GiB);
      assert.strictEqual(r.status, status, `${head.split('\r\n')[0]}: ${r.answer.split('\r\n')[0]}`);
      assert.ok(r.written < GiB, `${head.split('\r\n')[0]}: the server took the whole body`);
    }
    const after = residentMiB(server.pid);
    t.diagnostic(`resident memory ${before.toFixed(1)} MiB before, ${after.toFixed(1)} MiB after five 1 GiB bodies`);
    assert.ok(after - before < 64, `resident memory grew from ${before} to ${after} MiB`);
    assert.strictEqual((await ask('GET', '/arm.html')).status, 200, 'and it goes on answering');
  });
});

describe('ossivane-host view, held by slow clients', () => {
  it('answers a normal request within a second while 100 idle and 100 dripping clients hold connections', async (t) => {
    const idle = [], drippers = [], timers = [];
    const closedAt = new Map();
    const opened = Date.now();
    const open = () => new Promise((resolve, reject) => {
      const s = net.connect(port, '127.0.0.1', () => resolve(s));
      s.on('error', reject);
      s.on('close', () => closedAt.set(s, Date.now()));
    });
    try {
      for (let i = 0; i < 100; ++i) idle.push(await open());
      for (let i = 0; i < 100; ++i) {
        const s = await open();
        s.write(`GET /arm.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
        let line = 0;
        // One header line a second, never the blank line that ends the request.
        timers.push(setInterval(() => { if (!s.destroyed && line < 60) s.write(`X-Drip-${line++}: 1\r\n`); }, 1000));
        drippers.push(s);
      }
      await new Promise((r) => setTimeout(r, 1500));
      let slowest = 0;
      for (let i = 0; i < 5; ++i) {
        const start = process.hrtime.bigint();
        const r = await ask('GET', '/arm.glb');
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        assert.strictEqual(r.status, 200);
        assert.strictEqual(r.body.length, GLB.length);
        slowest = Math.max(slowest, ms);
        await new Promise((r2) => setTimeout(r2, 300));
      }
      t.diagnostic(`slowest of 5 GETs with 200 slow clients connected: ${slowest.toFixed(1)} ms`);
      assert.ok(slowest < 1000, `a GET took ${slowest} ms`);
      // The server lets them go: the idle ones after the keep-alive time, the dripping ones at the
      // end of the time a request's head may take.
      const all = idle.concat(drippers);
      for (let waited = 0; waited < 30000 && all.some((s) => !closedAt.has(s)); waited += 250)
        await new Promise((r) => setTimeout(r, 250));
      assert.ok(all.every((s) => closedAt.has(s)), `${all.filter((s) => !closedAt.has(s)).length} slow clients still held`);
      const longest = Math.max(...all.map((s) => closedAt.get(s) - opened));
      t.diagnostic(`the last slow client was let go after ${longest} ms`);
    } finally {
      timers.forEach(clearInterval);
      idle.concat(drippers).forEach((s) => s.destroy());
    }
  });
});

describe('ossivane-host view, stopped and refused', () => {
  it('stops on SIGTERM too', async () => {
    const { server: other } = await startServer(host, served);
    await new Promise((resolve, reject) => {
      other.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`exited ${code}`))));
      other.kill('SIGTERM');
    });
  });

  it('refuses a folder that is none', () => {
    const r = spawnSync(host, ['view', path.join(out, 'secret.txt')], { encoding: 'utf8' });
    assert.notStrictEqual(r.status, 0);
    assert.match(r.stderr, /^ossivane-host: .*secret\.txt: /);
  });
});
