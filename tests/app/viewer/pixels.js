// What the viewer's screenshots show, measured: which pixels are the picture (not the page's controls
// over it), which differ from the background or between two pictures, and which lie on the heat
// map's ramp.
'use strict';

// The weight map's ramp (app/pictures/weight_map.cpp's Heat), in sRGB 0-255.
const STOPS = [[0.267, 0.005, 0.329], [0.231, 0.322, 0.545], [0.129, 0.569, 0.549], [0.369, 0.788, 0.384],
  [0.992, 0.906, 0.145]].map((c) => c.map((v) => v * 255));

function rampColour(t) {
  const s = Math.min(3.999, Math.max(0, t) * 4), i = Math.floor(s), u = s - i;
  return STOPS[i].map((a, c) => a + (STOPS[i + 1][c] - a) * u);
}
const RAMP = Array.from({ length: 65 }, (_, i) => ({ t: i / 64, c: rampColour(i / 64) }));

// A mask of the pixels that show the picture itself: every rectangle given (the controls, in CSS
// pixels of a page drawn at one pixel each) is left out.
function pictureMask(image, covered) {
  const mask = new Uint8Array(image.width * image.height).fill(1);
  for (const r of covered)
    for (let y = Math.max(0, Math.floor(r.y)); y < Math.min(image.height, Math.ceil(r.y + r.height)); ++y)
      for (let x = Math.max(0, Math.floor(r.x)); x < Math.min(image.width, Math.ceil(r.x + r.width)); ++x)
        mask[y * image.width + x] = 0;
  return mask;
}

function pixel(image, i) {
  return [image.data[4 * i], image.data[4 * i + 1], image.data[4 * i + 2]];
}

function far(a, b, tolerance) {
  return Math.abs(a[0] - b[0]) > tolerance || Math.abs(a[1] - b[1]) > tolerance || Math.abs(a[2] - b[2]) > tolerance;
}

// The pixels of the picture that are not the background.
function drawn(image, mask, background) {
  let n = 0;
  for (let i = 0; i < image.width * image.height; ++i) if (mask[i] && far(pixel(image, i), background, 6)) ++n;
  return n;
}

// Where on the ramp a colour lies, lit by any amount from dim to full (a lit colour is the ramp's
// times a brightness, channel by channel, in sRGB as in linear light): t from 0 to 1, or -1 when it
// is far from every colour of the ramp.
function onRamp(p) {
  let best = -1, error = Infinity;
  for (const { t, c } of RAMP) {
    const k = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (k < 0.45 || k > 1.08) continue;
    const e = Math.hypot(p[0] - k * c[0], p[1] - k * c[1], p[2] - k * c[2]);
    if (e < error) {
      error = e;
      best = t;
    }
  }
  return error <= 10 ? best : -1;
}

// How many pixels of the picture lie on the ramp near its low end (weight 0), its high end (weight
// 1), and anywhere on it.
function rampPixels(image, mask) {
  const count = { low: 0, high: 0, any: 0 };
  for (let i = 0; i < image.width * image.height; ++i) {
    if (!mask[i]) continue;
    const t = onRamp(pixel(image, i));
    if (t < 0) continue;
    ++count.any;
    if (t <= 0.1) ++count.low;
    if (t >= 0.9) ++count.high;
  }
  return count;
}

// The pixels near each given colour, lit from dim to full, as for the ramp.
function colourPixels(image, mask, colour) {
  const c = colour.map((v) => v * 255);
  let n = 0;
  for (let i = 0; i < image.width * image.height; ++i) {
    if (!mask[i]) continue;
    const p = pixel(image, i);
    const k = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (k >= 0.45 && k <= 1.08 && Math.hypot(p[0] - k * c[0], p[1] - k * c[1], p[2] - k * c[2]) <= 10) ++n;
  }
  return n;
}

// Of the picture's pixels within radius of centre, the share that differ between a and b.
function changedNear(a, b, mask, centre, radius) {
  let n = 0, changed = 0;
  for (let y = Math.floor(centre.y - radius); y <= centre.y + radius; ++y)
    for (let x = Math.floor(centre.x - radius); x <= centre.x + radius; ++x) {
      if (x < 0 || y < 0 || x >= a.width || y >= a.height || Math.hypot(x - centre.x, y - centre.y) > radius) continue;
      const i = y * a.width + x;
      if (!mask[i]) continue;
      ++n;
      if (far(pixel(a, i), pixel(b, i), 24)) ++changed;
    }
  return n ? changed / n : 0;
}

module.exports = { pictureMask, drawn, rampPixels, colourPixels, changedNear };
