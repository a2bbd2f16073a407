// A small skinned run written byte by byte, for the viewer page: a glb whose skin stores its joints
// and weights in a chosen encoding (component types, the number of sets, the order of the nodes, a
// node transform on the skinned mesh, which glTF says is not applied), its side file, and its page;
// and the points' positions at each frame as glTF skinning puts them, worked out here in double
// precision from the same numbers.
'use strict';
const fs = require('fs');
const path = require('path');

const FLOAT = 5126, UBYTE = 5121, USHORT = 5123, UINT = 5125;
const TYPES = { [FLOAT]: Float32Array, [UBYTE]: Uint8Array, [USHORT]: Uint16Array, [UINT]: Uint32Array };
const ONE = { [UBYTE]: 255, [USHORT]: 65535 };

// 4 x 4 matrices, column-major as glTF stores them.
function multiply(a, b) {
  const out = new Array(16).fill(0);
  for (let c = 0; c < 4; ++c)
    for (let r = 0; r < 4; ++r)
      for (let k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return out;
}

function compose([tx, ty, tz], [x, y, z, w], [sx, sy, sz]) {
  return [
    (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx, 2 * (x * z - y * w) * sx, 0,
    2 * (x * y - z * w) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy, 0,
    2 * (x * z + y * w) * sz, 2 * (y * z - x * w) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
    tx, ty, tz, 1];
}

function quaternion(axis, angle) {
  const n = Math.hypot(...axis), s = Math.sin(angle / 2);
  return [axis[0] / n * s, axis[1] / n * s, axis[2] / n * s, Math.cos(angle / 2)];
}

// The rig: a strip of points along x bent by a chain of joints, each a child of the one before, every
// point weighed by all of them but one, so that it has more influences than one set of four holds.
function makeRig(joints, frames) {
  const points = [];
  for (let j = 0; j < 3; ++j)
    for (let i = 0; i < 12; ++i) points.push([i * 0.5, j * 0.4 - 0.4, 0.1 * (i % 3)]);
  const motion = [];  // motion[f][b]: {t, r, s}, each joint's own transform at frame f
  for (let f = 0; f < frames; ++f) {
    const row = [];
    for (let b = 0; b < joints; ++b)
      row.push({
        t: b === 0 ? [0.2 * f, 0.1 * f, 0] : [6 / joints, 0.05 * f, 0],
        r: quaternion([0.2, 0.3 + b, 1], (0.15 + 0.05 * b) * f),
        s: b === 2 ? [1 + 0.1 * f, 1 + 0.1 * f, 1 + 0.1 * f] : [1, 1, 1],
      });
    motion.push(row);
  }
  const inverseBinds = [];
  for (let b = 0; b < joints; ++b) inverseBinds.push(compose([-(6 / joints) * b, 0.05 * b, 0], [0, 0, 0, 1], [1, 1, 1]));
  // Each point's raw weights: all joints but one (which one turns with the point), then made to sum to 1.
  const weights = points.map((p, i) => {
    const w = [];
    for (let b = 0; b < joints; ++b) w.push(b === i % joints ? 0 : 1 / (1 + Math.abs(p[0] - (6 / joints) * b)));
    const sum = w.reduce((a, v) => a + v, 0);
    return w.map((v) => v / sum);
  });
  return { points, motion, inverseBinds, weights, joints, frames };
}

// Each joint's world transform at frame f (the chain's product).
function worlds(rig, f) {
  const out = [];
  for (let b = 0; b < rig.joints; ++b) {
    const { t, r, s } = rig.motion[f][b];
    const local = compose(t, r, s);
    out.push(b === 0 ? local : multiply(out[b - 1], local));
  }
  return out;
}

// The sets of four, each point's joints in an order of its own, a zero weight left where a joint does
// not act; the weights stored in type (quantised so that they still sum to 1 exactly in integers).
function encodeSets(rig, weightType) {
  const sets = Math.ceil(rig.joints / 4);
  const jointsOut = [], weightsOut = [];
  for (let n = 0; n < sets; ++n) { jointsOut.push([]); weightsOut.push([]); }
  rig.weights.forEach((w, i) => {
    const order = [...w.keys()].map((b) => (b + 3 * i) % rig.joints);
    let stored = order.map((b) => w[b]);
    if (ONE[weightType]) {
      const one = ONE[weightType];
      const q = stored.map((v) => Math.floor(v * one));
      let left = one - q.reduce((a, v) => a + v, 0);
      for (let k = 0; left > 0; k = (k + 1) % q.length) if (stored[k] > 0) { ++q[k]; --left; }
      stored = q;
    }
    for (let k = 0; k < sets * 4; ++k) {
      jointsOut[Math.floor(k / 4)].push(k < order.length ? order[k] : 0);
      weightsOut[Math.floor(k / 4)].push(k < order.length ? stored[k] : 0);
    }
  });
  return { sets, jointsOut, weightsOut };
}

// The weights as a client reads them back: what the positions are expected from.
function decodedWeights(value, weightType) {
  return ONE[weightType] ? value / ONE[weightType] : Math.fround(value);
}

// Writes NAME.glb, NAME_viewer.bin and NAME.html into dir; returns the expected positions of every point
// at each frame (glb axes), and the page's file name. variant: { jointType, weightType, meshFirst (the
// skinned mesh's node before the joints' rather than after), primitives (1 or 2), stride (the weights
// interleaved with padding in a strided view), shared (the sets of joints in one view, and of weights
// in another, each set at an offset of its own), jointOutOfRange (point 0 bound to a joint past the
// skin's) }. page: a viewer page of the program's, whose file
// names are replaced.
function writeSkinnedRun(dir, name, variant, page) {
  const rig = makeRig(9, 3);
  const { sets, jointsOut, weightsOut } = encodeSets(rig, variant.weightType);
  // A damaged file: point 0's first weight on a joint the skin does not have.
  if (variant.jointOutOfRange) jointsOut[0][weightsOut[0][0] ? 0 : 1] = rig.joints;
  const chunks = [];
  let length = 0;
  const bufferViews = [], accessors = [];
  // A typed array as a view of its own (4-aligned) and an accessor over it; share: after the last
  // accessor's bytes, in its view, at an offset of its own.
  function addAccessor(Type, values, componentType, type, extra = {}, byteStride = 0, share = false) {
    let bytes = Buffer.from(new Type(values).buffer);
    if (byteStride) {
      // Each element at the start of a stride-wide slot, the rest filled with bytes no reader should use.
      const element = bytes.length / (values.length / 4);
      const count = values.length / 4;
      const spaced = Buffer.alloc(byteStride * count, 0xcd);
      for (let i = 0; i < count; ++i) bytes.copy(spaced, i * byteStride, i * element, (i + 1) * element);
      bytes = spaced;
    }
    const padded = Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
    const counts = { SCALAR: 1, VEC3: 3, VEC4: 4, MAT4: 16 };
    const last = bufferViews[bufferViews.length - 1];
    if (share && last && !last.byteStride) {
      const byteOffset = last.byteLength;
      last.byteLength += padded.length;
      chunks.push(padded);
      length += padded.length;
      accessors.push({ bufferView: bufferViews.length - 1, byteOffset, componentType, count: values.length / counts[type], type, ...extra });
      return accessors.length - 1;
    }
    bufferViews.push({ buffer: 0, byteOffset: length, byteLength: bytes.length, ...(byteStride ? { byteStride } : {}) });
    chunks.push(padded);
    length += padded.length;
    accessors.push({ bufferView: bufferViews.length - 1, componentType, count: values.length / counts[type], type, ...extra });
    return accessors.length - 1;
  }

  // The points split into primitives of consecutive points, each with its own triangles.
  const split = variant.primitives === 2 ? [0, 12, rig.points.length] : [0, rig.points.length];
  const primitives = [];
  for (let q = 0; q + 1 < split.length; ++q) {
    const from = split[q], to = split[q + 1];
    const pts = rig.points.slice(from, to);
    const min = [0, 1, 2].map((c) => Math.min(...pts.map((p) => p[c])));
    const max = [0, 1, 2].map((c) => Math.max(...pts.map((p) => p[c])));
    const attributes = { POSITION: addAccessor(Float32Array, pts.flat(), FLOAT, 'VEC3', { min, max }) };
    for (let n = 0; n < sets; ++n) {
      attributes[`JOINTS_${n}`] = addAccessor(TYPES[variant.jointType], jointsOut[n].slice(4 * from, 4 * to), variant.jointType,
        'VEC4', {}, 0, variant.shared && n > 0);
    }
    for (let n = 0; n < sets; ++n) {
      attributes[`WEIGHTS_${n}`] = addAccessor(TYPES[variant.weightType], weightsOut[n].slice(4 * from, 4 * to), variant.weightType,
        'VEC4', ONE[variant.weightType] ? { normalized: true } : {}, variant.stride ? variant.stride : 0, variant.shared && n > 0);
    }
    const faces = [];
    const row = (to - from) / 3;
    for (let j = 0; j + 1 < 3; ++j)
      for (let i = 0; i + 1 < row; ++i) {
        const a = j * row + i;
        faces.push(a, a + 1, a + row + 1, a, a + row + 1, a + row);
      }
    primitives.push({ attributes, indices: addAccessor(Uint32Array, faces, UINT, 'SCALAR') });
  }
  const inverseBinds = addAccessor(Float32Array, rig.inverseBinds.flat(), FLOAT, 'MAT4');

  // The nodes: the mesh's (with a transform of its own, which must not move the skin) and the chain.
  const meshNode = variant.meshFirst ? 0 : rig.joints;
  const jointNode = (b) => (variant.meshFirst ? 1 + b : b);
  const nodes = new Array(rig.joints + 1);
  nodes[meshNode] = { name: 'skin', mesh: 0, skin: 0, translation: [100, -50, 3] };
  for (let b = 0; b < rig.joints; ++b) {
    const { t, r, s } = rig.motion[0][b];
    nodes[jointNode(b)] = { name: `joint${b}`, translation: t, rotation: r, scale: s,
      ...(b + 1 < rig.joints ? { children: [jointNode(b + 1)] } : {}) };
  }
  const times = addAccessor(Float32Array, [...Array(rig.frames).keys()].map((f) => f / 30), FLOAT, 'SCALAR',
    { min: [0], max: [(rig.frames - 1) / 30] });
  const samplers = [], channels = [];
  for (let b = 0; b < rig.joints; ++b)
    for (const [path, key, type] of [['translation', 't', 'VEC3'], ['rotation', 'r', 'VEC4'], ['scale', 's', 'VEC3']]) {
      samplers.push({ input: times, output: addAccessor(Float32Array, rig.motion.map((row) => row[b][key]).flat(), FLOAT, type),
        interpolation: 'LINEAR' });
      channels.push({ sampler: samplers.length - 1, target: { node: jointNode(b), path } });
    }
  const json = {
    asset: { version: '2.0', generator: 'viewer test fixture' },
    scene: 0,
    scenes: [{ nodes: [meshNode, jointNode(0)] }],
    nodes,
    meshes: [{ primitives }],
    skins: [{ joints: [...Array(rig.joints).keys()].map(jointNode), inverseBindMatrices: inverseBinds }],
    animations: [{ samplers, channels }],
    accessors, bufferViews, buffers: [{ byteLength: length }],
  };
  const bin = Buffer.concat(chunks);
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const head = Buffer.alloc(12), jsonHead = Buffer.alloc(8), binHead = Buffer.alloc(8);
  head.write('glTF', 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(12 + 8 + text.length + 8 + bin.length, 8);
  jsonHead.writeUInt32LE(text.length, 0);
  jsonHead.write('JSON', 4);
  binHead.writeUInt32LE(bin.length, 0);
  binHead.write('BIN\0', 4);
  fs.writeFileSync(path.join(dir, `${name}.glb`), Buffer.concat([head, jsonHead, text, binHead, bin]));

  // The expected positions, from the weights as stored.
  const expected = [];
  for (let f = 0; f < (variant.jointOutOfRange ? 0 : rig.frames); ++f) {
    const world = worlds(rig, f).map((w, b) => multiply(w, rig.inverseBinds[b]));
    const out = [];
    rig.points.forEach((p, i) => {
      const at = [0, 0, 0];
      for (let k = 0; k < sets * 4; ++k) {
        const n = Math.floor(k / 4), b = jointsOut[n][4 * i + (k % 4)];
        const w = decodedWeights(weightsOut[n][4 * i + (k % 4)], variant.weightType);
        const m = world[b];
        for (let r = 0; r < 3; ++r) at[r] += w * (m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r]);
      }
      out.push(...at);
    });
    expected.push(out);
  }

  // The side file: the frames and the points, no bones of its own to draw, and no weights.
  const all = expected.length ? expected.flat() : rig.points.flat();
  const bounds = { min: [0, 1, 2].map((c) => Math.min(...all.filter((_, k) => k % 3 === c))),
    max: [0, 1, 2].map((c) => Math.max(...all.filter((_, k) => k % 3 === c))) };
  let header = JSON.stringify({
    name, glb: `${name}.glb`, frames: { first: 0, step: 1, count: rig.frames }, points: rig.points.length,
    primitives: split.slice(0, -1).map((from, q) => ({ firstPoint: from, points: split[q + 1] - from })),
    bounds, bones: [], transforms: { offset: 0, bytes: 0 },
    weights: { known: false, missing: 'this run is a test fixture' },
  });
  header += ' '.repeat((4 - (header.length % 4)) % 4);
  const sideHead = Buffer.alloc(16);
  sideHead.write('OSVIEWER', 0);
  sideHead.writeUInt32LE(1, 8);
  sideHead.writeUInt32LE(Buffer.byteLength(header), 12);
  fs.writeFileSync(path.join(dir, `${name}_viewer.bin`), Buffer.concat([sideHead, Buffer.from(header)]));
  fs.writeFileSync(path.join(dir, `${name}.html`), page.replace(/data-glb="[^"]*"/, `data-glb="${name}.glb"`)
    .replace(/data-side="[^"]*"/, `data-side="${name}_viewer.bin"`));
  return { expected, influences: rig.joints - 1 };
}

module.exports = { writeSkinnedRun, FLOAT, UBYTE, USHORT };
