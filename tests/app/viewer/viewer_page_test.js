// The viewer page in a real browser: the demo's arm is run, its out folder served by ossivane-host
// view, and its page opened in headless Chromium, driven as a rigger would drive it: the slider
// dragged, a bone chosen, keys pressed. What it shows is measured on screenshots, which are kept in
// the test's output folder.
//
// Environment: OSSIVANE_HOST (the program), OSSIVANE_SCENES_DIR, OSSIVANE_PUPPETEER (puppeteer-core's
// folder), OSSIVANE_CHROMIUM (the browser), OSSIVANE_TEST_OUT (the output folder, made anew).
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { runHost, startServer, stopServer, launchBrowser, watchProblems, openViewer } = require('./session');
const { readPng } = require('./png');
const { pictureMask, drawn, rampPixels, colourPixels, changedNear } = require('./pixels');
const { writeSkinnedRun, FLOAT, UBYTE, USHORT } = require('./skinned_fixture');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const host = env('OSSIVANE_HOST');
const out = env('OSSIVANE_TEST_OUT');
const WIDTH = 1280, HEIGHT = 800;
const BACKGROUND = [0x2a, 0x2d, 0x33];

fs.rmSync(out, { recursive: true, force: true });
const runDir = path.join(out, 'run');

let server, address, browser, page, problems;

// A screenshot, kept under name, and its pixels.
async function shot(name) {
  await page.evaluate(() => window.ossivaneViewer.settle());
  const bytes = await page.screenshot({ path: path.join(out, name), type: 'png' });
  return readPng(Buffer.from(bytes));
}

// The page's controls over the picture, which the measures leave out.
async function controls() {
  return page.evaluate(() => [...document.querySelectorAll('.panel, .status, .transport, .help, .bone-label, .problem')]
    .filter((e) => !e.hidden).map((e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; }));
}

async function showBones(on) {
  if (await page.$eval('#show-bones', (e) => e.checked) !== on) await page.keyboard.press('b');
  assert.strictEqual(await page.$eval('#show-bones', (e) => e.checked), on);
}

async function status() {
  return page.$eval('.status', (e) => e.innerText);
}

before(async () => {
  fs.mkdirSync(out, { recursive: true });
  runHost(host, ['run', path.join(env('OSSIVANE_SCENES_DIR'), 'arm.json'), '--out', runDir, '--quiet']);
  ({ server, address } = await startServer(host, runDir));
  browser = await launchBrowser(env('OSSIVANE_PUPPETEER'), env('OSSIVANE_CHROMIUM'), WIDTH, HEIGHT);
  page = await browser.browser.newPage();
  problems = watchProblems(page);
  const why = await openViewer(page, `${address}arm.html`);
  assert.strictEqual(why, '', why);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.strictEqual(await stopServer(server), 0, 'ossivane-host view stops on Ctrl-C with status 0');
});

describe('the viewer page of the demo\'s arm', () => {
  it('draws the mesh, fitted, at the first frame', async () => {
    await showBones(false);
    const image = await shot('viewer_first_frame.png');
    const mask = pictureMask(image, await controls());
    const mesh = drawn(image, mask, BACKGROUND);
    assert.ok(mesh > 0.015 * WIDTH * HEIGHT, `only ${mesh} pixels of the picture are not background`);
    assert.ok(mesh < 0.5 * WIDTH * HEIGHT, `${mesh} pixels are not background: the mesh is not fitted`);
    assert.match(await status(), /frame 0\b/);
    assert.match(await status(), /bone: none/);
  });

  it('shows the last frame when the slider is dragged to its end, and the forearm bent', async () => {
    await showBones(false);
    await page.keyboard.press('Home');
    const first = await shot('viewer_drag_from.png');
    const forearm0 = await page.evaluate(() => window.ossivaneViewer.screenOf('forearm', [0, 0, 7]));
    const base = await page.evaluate(() => window.ossivaneViewer.screenOf('upper_arm', [0, 0, 0]));
    const slider = await (await page.$('.transport input[type=range]')).boundingBox();
    await page.mouse.move(slider.x + 6, slider.y + slider.height / 2);
    await page.mouse.down();
    await page.mouse.move(slider.x + slider.width / 2, slider.y + slider.height / 2, { steps: 4 });
    await page.mouse.move(slider.x + slider.width + 40, slider.y + slider.height / 2, { steps: 4 });
    await page.mouse.up();
    const frames = await page.evaluate(() => window.ossivaneViewer.frames);
    assert.strictEqual(await page.evaluate(() => window.ossivaneViewer.frame()), frames - 1);
    assert.match(await page.$eval('.transport .frame', (e) => e.textContent), /frame 40 \(11 of 11\)/);
    assert.match(await status(), /frame 40\b/);
    const last = await shot('viewer_last_frame.png');
    const forearm1 = await page.evaluate(() => window.ossivaneViewer.screenOf('forearm', [0, 0, 7]));
    const mask = pictureMask(first, await controls());
    // The forearm's end swings from where it stood to where it stands now; the shoulder stays.
    const from = changedNear(first, last, mask, forearm0, 30), to = changedNear(first, last, mask, forearm1, 30);
    const still = changedNear(first, last, mask, base, 12);
    assert.ok(from > 0.3, `${(from * 100).toFixed(0)}% changed where the forearm's end was`);
    assert.ok(to > 0.3, `${(to * 100).toFixed(0)}% changed where the forearm's end is`);
    assert.ok(still < 0.2, `${(still * 100).toFixed(0)}% changed at the shoulder, which does not move`);
  });

  it('colours the mesh by a chosen bone\'s weight, from 0 to 1 on the ramp', async () => {
    await showBones(false);
    await page.click('.panel [data-mode=materials]');
    const plain = await shot('viewer_materials.png');
    const before = rampPixels(plain, pictureMask(plain, await controls()));
    const button = await page.$('.bones button[data-bone="1"]');
    assert.strictEqual(await button.evaluate((e) => e.textContent), 'forearm');
    await button.click();
    const image = await shot('viewer_weight.png');
    const mask = pictureMask(image, await controls());
    const mesh = drawn(image, mask, BACKGROUND);
    const ramp = rampPixels(image, mask);
    assert.ok(ramp.any > 0.6 * mesh, `${ramp.any} of ${mesh} mesh pixels are on the ramp`);
    assert.ok(ramp.high > 0.1 * mesh, `${ramp.high} pixels near weight 1, where the forearm leads`);
    assert.ok(ramp.low > 0.1 * mesh, `${ramp.low} pixels near weight 0, away from the forearm`);
    assert.ok(before.any < 0.05 * mesh, `${before.any} pixels were on the ramp before a bone was chosen`);
    assert.match(await status(), /bone: forearm/);
    const legend = await page.$eval('.legend', (e) => e.innerText);
    assert.match(legend, /weight of forearm/);
    assert.match(legend, /0[\s\S]*1/);
    await showBones(true);
    await shot('viewer_weight_with_bones.png');
  });

  it('colours each point by its strongest bone, in the weight map\'s colours', async () => {
    await showBones(false);
    await page.click('.panel [data-mode=strongest]');
    const image = await shot('viewer_strongest.png');
    const mask = pictureMask(image, await controls());
    const mesh = drawn(image, mask, BACKGROUND);
    const colours = await page.evaluate(() => [...document.querySelectorAll('.bones .swatch')].map((s) =>
      getComputedStyle(s).backgroundColor.match(/\d+/g).map((v) => Number(v) / 255)));
    assert.strictEqual(colours.length, 3);
    for (const [b, c] of colours.entries()) {
      const n = colourPixels(image, mask, c);
      assert.ok(n > 0.08 * mesh, `bone ${b}: ${n} of ${mesh} mesh pixels in its colour`);
    }
    assert.match(await status(), /colour: strongest bone/);
  });

  it('plays and pauses with space, and steps a frame with the arrow keys', async () => {
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    assert.strictEqual(await page.evaluate(() => window.ossivaneViewer.frame()), 1);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.strictEqual(await page.evaluate(() => window.ossivaneViewer.frame()), 10, 'stepping back from the first wraps');
    await page.keyboard.press('Home');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.ossivaneViewer.frame() > 1, { timeout: 60000 });
    await page.keyboard.press('Space');
    const paused = await page.evaluate(() => window.ossivaneViewer.frame());
    // Drawn again and again, paused, it stays at its frame.
    for (let i = 0; i < 10; ++i) await page.evaluate(() => window.ossivaneViewer.settle());
    assert.strictEqual(await page.evaluate(() => window.ossivaneViewer.frame()), paused);
    assert.strictEqual(await page.$eval('.transport .play', (e) => e.textContent), 'Play');
  });

  it('leaves a picture for the README: the bent arm by the forearm\'s weight, with its bones', async () => {
    await page.keyboard.press('End');
    await page.click('.bones button[data-bone="1"]');
    await showBones(true);
    await shot('viewer.png');
  });

  it('raised no console error and asked for nothing it could not have', () => {
    assert.deepStrictEqual(problems, []);
  });
});

describe('the viewer page without the weights', () => {
  it('says the weights are not known, and why, and offers no colouring by them', async () => {
    // The side file as a run writes it when the module's weights cannot be measured.
    const bytes = fs.readFileSync(path.join(runDir, 'arm_viewer.bin'));
    const length = bytes.readUInt32LE(12);
    const header = JSON.parse(bytes.toString('utf8', 16, 16 + length));
    header.weights = { known: false, missing: 'a bone is deformed by a modifier of its own' };
    delete header.strongest;
    let text = JSON.stringify(header);
    text += ' '.repeat((4 - (text.length % 4)) % 4);
    const head = Buffer.alloc(16);
    bytes.copy(head, 0, 0, 12);
    head.writeUInt32LE(Buffer.byteLength(text), 12);
    const transforms = header.transforms.bytes;
    fs.writeFileSync(path.join(runDir, 'unknown_viewer.bin'),
      Buffer.concat([head, Buffer.from(text), bytes.subarray(16 + length, 16 + length + transforms)]));
    fs.writeFileSync(path.join(runDir, 'unknown.html'),
      fs.readFileSync(path.join(runDir, 'arm.html'), 'utf8').replace('data-side="arm_viewer.bin"', 'data-side="unknown_viewer.bin"'));

    const problems = watchProblems(page);
    assert.strictEqual(await openViewer(page, `${address}unknown.html`), '');
    const note = await page.$eval('.panel .note', (e) => e.textContent);
    assert.match(note, /weights are not known: a bone is deformed by a modifier of its own/);
    assert.ok(await page.$eval('.panel [data-mode=strongest]', (e) => e.disabled));
    await page.click('.bones button[data-bone="1"]');
    assert.match(await status(), /bone: forearm/);
    assert.match(await status(), /colour: materials/);
    await shot('viewer_unknown_weights.png');
    assert.deepStrictEqual(problems, []);
  });
});

// The largest distance between the page's points and the expected ones, as a share of the expected
// points' largest extent along an axis.
function largestError(got, expected) {
  assert.strictEqual(got.length, expected.length, 'the page has as many points as expected');
  let error = 0, size = 0;
  for (let c = 0; c < 3; ++c) {
    let lo = Infinity, hi = -Infinity;
    for (let i = c; i < expected.length; i += 3) { lo = Math.min(lo, expected[i]); hi = Math.max(hi, expected[i]); }
    size = Math.max(size, hi - lo);
  }
  for (let i = 0; i < expected.length; i += 3)
    error = Math.max(error, Math.hypot(got[i] - expected[i], got[i + 1] - expected[i + 1], got[i + 2] - expected[i + 2]));
  return error / size;
}

describe('the viewer page of a skinned file, however it stores the skin', () => {
  // Each a skin of nine joints, eight acting on every point (three sets of four), in ways glTF allows.
  const variants = [
    { name: 'ubyte_float', jointType: UBYTE, weightType: FLOAT },
    { name: 'ushort_ubyte_mesh_first_shared', jointType: USHORT, weightType: UBYTE, meshFirst: true, shared: true },
    { name: 'ushort_ushort_two_primitives_workers', jointType: USHORT, weightType: USHORT, primitives: 2, workers: 2 },
    { name: 'ubyte_float_strided', jointType: UBYTE, weightType: FLOAT, stride: 20, meshFirst: true },
  ];
  for (const variant of variants)
    it(`plays every influence of the skin at every frame (${variant.name})`, async () => {
      const template = fs.readFileSync(path.join(runDir, 'arm.html'), 'utf8');
      const { expected, influences } = writeSkinnedRun(runDir, variant.name, variant, template);
      const problems = watchProblems(page);
      const query = variant.workers ? `workers=${variant.workers}` : '';
      assert.strictEqual(await openViewer(page, `${address}${variant.name}.html`, true, query), '');
      assert.strictEqual(await page.evaluate(() => window.ossivaneViewer.problem()), '');
      assert.deepStrictEqual(await page.evaluate(() => window.ossivaneViewer.workers()),
        new Array(variant.primitives ?? 1).fill(variant.workers ?? 0));
      assert.ok(await page.evaluate(() => window.ossivaneViewer.influences()) > 4);
      for (const [k, frame] of expected.entries()) {
        const got = await page.evaluate((k) => window.ossivaneViewer.positions(k), k);
        const error = largestError(got, frame);
        assert.ok(error < 1e-5, `frame ${k}: ${error.toExponential(2)} of the mesh's size off (${influences} influences a point)`);
      }
      await shot(`viewer_skin_${variant.name}.png`);
      assert.deepStrictEqual(problems, []);
    });

  it('says which point of a damaged skin is bound to a joint the skin does not have', async () => {
    const template = fs.readFileSync(path.join(runDir, 'arm.html'), 'utf8');
    writeSkinnedRun(runDir, 'damaged', { jointType: UBYTE, weightType: FLOAT, jointOutOfRange: true }, template);
    assert.strictEqual(await openViewer(page, `${address}damaged.html`),
      "Cannot show this run: damaged.glb's skin cannot be played: point 0 of primitive 0 is bound to joint 9, but the skin has 9.");
  });
});

// The benchmark's grid, small: 9 x 9 points under a 4 x 4 array of sphere bones, each rising and
// turning, so that every point moves and is weighed by more bones than a set of four holds.
function gridScene(frames) {
  const nodes = [{ name: 'skin', object: { type: 'grid', width: 40, length: 40, nx: 8, ny: 8 } }];
  for (let b = 0; b < 16; ++b) {
    const x = -15 + (b % 4) * 10, y = -15 + Math.floor(b / 4) * 10;
    nodes.push({ name: `bone${b}`, object: { type: 'sphere', radius: 3 }, keys: [{ frame: 0, position: [x, y, 0] },
      { frame: frames - 1, position: [x, y, 4 + (b % 3)], rotation: { axis: [1, 0, 0], angle: 20 + b } }] });
  }
  return { name: 'grid', frames: { first: 0, last: frames - 1 }, nodes,
    modifier: { class: 'Ossivane', node: 'skin', bones: nodes.slice(1).map((n) => n.name) } };
}

// An OBJ frame's points in the glb's axes: host (x, y, z) is glTF (x, z, -y).
function objPoints(file) {
  const out = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = line.match(/^v (\S+) (\S+) (\S+)/);
    if (m) out.push(Number(m[1]), Number(m[3]), -Number(m[2]));
  }
  return out;
}

describe('the viewer page of a run with more than four influences a point', () => {
  const FRAMES = 5;
  // Run skinned (the default) and baked, each with its OBJ frames, in folders of the served one.
  before(() => {
    const scene = path.join(out, 'grid.json');
    fs.writeFileSync(scene, JSON.stringify(gridScene(FRAMES)));
    runHost(host, ['run', scene, '--out', path.join(runDir, 'grid_skin'), '--obj', '--quiet']);
    runHost(host, ['run', scene, '--out', path.join(runDir, 'grid_bake'), '--obj', '--bake', '--quiet']);
  });

  // The skin on the page's own thread, as a small mesh is, and split among workers, as a large one is.
  for (const [kind, workers] of [['skin', 0], ['skin', 3], ['bake', 0]])
    it(`shows each frame of the ${kind} where the module's OBJ frame has it${workers ? ` (on ${workers} workers)` : ''}`, async () => {
      const problems = watchProblems(page);
      assert.strictEqual(await openViewer(page, `${address}grid_${kind}/grid.html`, true, workers ? `workers=${workers}` : ''), '');
      assert.strictEqual(await page.evaluate(() => window.ossivaneViewer.problem()), '');
      if (kind === 'skin') {
        assert.ok(await page.evaluate(() => window.ossivaneViewer.influences()) > 4);
        assert.deepStrictEqual(await page.evaluate(() => window.ossivaneViewer.workers()), [workers]);
      }
      for (let k = 0; k < FRAMES; ++k) {
        const got = await page.evaluate((k) => window.ossivaneViewer.positions(k), k);
        const error = largestError(got, objPoints(path.join(runDir, `grid_${kind}`, `grid_frame${k}.obj`)));
        assert.ok(error < 1e-5, `frame ${k}: ${error.toExponential(2)} of the mesh's size off`);
      }
      await shot(`viewer_grid_${kind}.png`);
      assert.deepStrictEqual(problems, []);
    });

  it('says why a bake too large for the graphics card is not shown, instead of showing it at rest', async () => {
    const problems = watchProblems(page);
    // The card's limit made smaller than the bake's texture (a texel of 16 bytes for each point's
    // position and normal, a layer a target: the four frames that move; the first, the rest, has none).
    assert.strictEqual(await openViewer(page, `${address}grid_bake/grid.html`, true, 'textureBytes=10000'), '');
    const said = await page.evaluate(() => window.ossivaneViewer.problem());
    assert.match(said, /bake/);
    assert.match(said, /4 shapes of 81 points, one for each frame that moves \(4 of its 5\)/);
    assert.match(said, /11 KiB in one texture/);
    assert.match(said, /without --bake/);
    assert.ok(await page.$eval('.problem', (e) => !e.hidden && e.getBoundingClientRect().height > 0));
    await page.keyboard.press('End');
    await showBones(false);
    const image = await shot('viewer_bake_too_large.png');
    const mesh = drawn(image, pictureMask(image, await controls()), BACKGROUND);
    assert.ok(mesh < 0.001 * WIDTH * HEIGHT, `${mesh} pixels drawn: the mesh is shown`);
    await showBones(true);
    const bones = drawn(await shot('viewer_bake_too_large_bones.png'), pictureMask(image, await controls()), BACKGROUND);
    assert.ok(bones > 0.01 * WIDTH * HEIGHT, `only ${bones} pixels of bones drawn`);
    assert.deepStrictEqual(problems, []);
  });
});

describe('the viewer page as a rigger opens it', () => {
  it('shows the run without the hook its tests drive it by', async () => {
    const problems = watchProblems(page);
    assert.strictEqual(await openViewer(page, `${address}arm.html`, false), '');
    assert.strictEqual(await page.evaluate(() => typeof window.ossivaneViewer), 'undefined');
    assert.match(await status(), /frame 0\b/);
    assert.deepStrictEqual(problems, []);
  });
});

describe('the viewer page opened from the disk', () => {
  it('tells how to serve its folder where the browser will not read the files beside it', async () => {
    await page.goto(`file://${path.join(runDir, 'arm.html')}`, { waitUntil: 'load' });
    await page.waitForFunction(() => /ossivane-host view/.test(document.querySelector('#notice p').textContent),
      { timeout: 60000 });
    const text = await page.$eval('#notice p', (e) => e.textContent);
    assert.ok(text.includes(`ossivane-host view ${runDir}`), text);
  });
});
