// The viewer page's frame time, measured in headless Chromium as the browser tests run it (WebGL on
// the CPU, SwiftShader, where a machine has no GPU): a run's page is served by ossivane-host view and
// stepped through its frames; for each, the time the page takes to skin the frame and the time until
// the frame is on the screen, and then the frames a second it plays at. Run by hand (bench/README.md):
//
//   OSSIVANE_HOST=build/native/bin/ossivane-host \
//   OSSIVANE_PUPPETEER=build/native/tools/browser/node_modules/puppeteer-core \
//   OSSIVANE_CHROMIUM=$(command -v chromium) node bench/viewer_frame_time.js OUT_DIR NAME.html[?workers=N] [FRAMES]
'use strict';
const path = require('path');
const { startServer, stopServer, launchBrowser, openViewer } = require('../tests/app/viewer/session');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
}

async function main() {
  const [folder, pageName, frameCount] = process.argv.slice(2);
  if (!folder || !pageName) throw new Error('usage: viewer_frame_time.js OUT_DIR NAME.html [FRAMES]');
  const { server, address } = await startServer(env('OSSIVANE_HOST'), path.resolve(folder));
  const browser = await launchBrowser(env('OSSIVANE_PUPPETEER'), env('OSSIVANE_CHROMIUM'), 1280, 800);
  try {
    const page = await browser.browser.newPage();
    const started = Date.now();
    // NAME.html?workers=0 skins on the page's own thread (the page's test settings, viewer.js).
    const [file, query] = pageName.split('?');
    const why = await openViewer(page, `${address}${file}`, true, query ?? '');
    if (why) throw new Error(why);
    const loaded = (Date.now() - started) / 1000;
    const frames = await page.evaluate(() => window.ossivaneViewer.frames);
    const steps = Math.min(frames, Number(frameCount) || 20);
    const skin = [], total = [];
    for (let s = 0; s < steps; ++s) {
      const k = Math.round((s * (frames - 1)) / Math.max(1, steps - 1));
      const [skinMs, ms] = await page.evaluate(async (k) => {
        const start = performance.now();
        window.ossivaneViewer.show(k);
        await window.ossivaneViewer.settle();
        return [window.ossivaneViewer.skinMs(), performance.now() - start];
      }, k);
      skin.push(skinMs);
      total.push(ms);
    }
    // Playing, as a rigger plays it: the frames drawn in five seconds.
    const played = await page.evaluate(async () => {
      const v = window.ossivaneViewer;
      document.querySelector('.transport .play').click();
      const from = v.rendered(), start = performance.now();
      await new Promise((resolve) => setTimeout(resolve, 5000));
      document.querySelector('.transport .play').click();
      return (v.rendered() - from) / ((performance.now() - start) / 1000);
    });
    const influences = await page.evaluate(() => window.ossivaneViewer.influences());
    console.log(`${pageName}: ${frames} frames, at most ${influences} influences a point; loaded in ${loaded.toFixed(1)} s`);
    console.log(`  skinning a frame: median ${median(skin).toFixed(1)} ms, largest ${Math.max(...skin).toFixed(1)} ms`);
    console.log(`  a frame shown (skinned and drawn): median ${median(total).toFixed(1)} ms, largest ${Math.max(...total).toFixed(1)} ms`);
    console.log(`  playing: ${played.toFixed(1)} frames drawn a second`);
  } finally {
    await browser.close();
    await stopServer(server);
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
