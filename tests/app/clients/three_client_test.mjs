// three.js in node, as a web page plays our files: each glTF binary of make_files.sh parsed by
// GLTFLoader.parse (its images left out: node has no image decoder, and positions need none), played
// by an AnimationMixer at every sampled frame's time, and every vertex placed by three's own maths
// (Mesh.getVertexPosition: the morph targets at their influences, then SkinnedMesh's bone transform),
// in world space, compared with the module's OBJ frames.
//
// three.js skins with four influences a point: the first set of joints and weights (JOINTS_0,
// WEIGHTS_0), which GLTFLoader scales to sum to 1; further sets are read and left unused. So:
// - a skinned file whose points have at most four influences (one set) is held to 1e-5 of the mesh's
//   size, as every client is;
// - the file written with --influences 4, the one meant for three.js, is held to the error that run's
//   summary reports for keeping four influences, plus the skin's 1e-5;
// - a skinned file with more sets is played with its first set only, renormalised: what
//   --influences 4 writes where the first set holds each point's four strongest weights. It is held
//   to the same bound as the --influences 4 file of its scene, and its row says so: a file whose
//   first set were not the strongest would play worse in three.js than it needs to.
// Frame N is sampled at the animation's first key time plus (N - first frame) / 30 s, taken as the
// file's own key time where one lies within 1e-5 s (a stepped track switches exactly there).
//
// Environment: OSSIVANE_CLIENT_FILES (the root make_files.sh wrote), OSSIVANE_THREE (three's package
// folder).
import { describe, it } from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const root = env('OSSIVANE_CLIENT_FILES');
const threeDir = env('OSSIVANE_THREE');
const load = (file) => import(pathToFileURL(path.join(threeDir, file)).href);
const THREE = await load('build/three.module.js');
const { GLTFLoader } = await load('examples/jsm/loaders/GLTFLoader.js');
const { MeshoptDecoder } = await load('examples/jsm/libs/meshopt_decoder.module.js');
await MeshoptDecoder.ready;

const SKIN_BOUND = 1e-5;
const FLOAT_BAKE_BOUND = 1e-6;
// Quantised targets keep each frame within 2^-14 of the rest mesh's size (README, "glTF files").
const MESHOPT_BAKE_BOUND = 6.2e-5;

// The files of one form: every run's glb with its OBJ frames (glTF axes: (x, z, -y) of the host's).
function findFiles(form) {
  const dir = path.join(root, form);
  assert.ok(fs.existsSync(dir), `${dir} does not exist: make_files.sh did not run`);
  const files = [];
  for (const run of fs.readdirSync(dir).sort()) {
    const runDir = path.join(dir, run);
    if (!fs.statSync(runDir).isDirectory()) continue;
    for (const leaf of fs.readdirSync(runDir).sort()) {
      if (!leaf.endsWith('.glb')) continue;
      const stem = leaf.slice(0, -4);
      const frames = [];
      for (const obj of fs.readdirSync(runDir)) {
        if (!obj.startsWith(`${stem}_frame`) || !obj.endsWith('.obj')) continue;
        const number = obj.slice(stem.length + 6, -4);
        if (!/^-?[0-9]+$/.test(number)) continue;
        frames.push({ frame: Number(number), points: readObj(path.join(runDir, obj)) });
      }
      frames.sort((a, b) => a.frame - b.frame);
      assert.ok(frames.length, `${path.join(runDir, leaf)} has no OBJ frames beside it`);
      files.push({ form, run, stem, name: `${run}/${stem}`, glb: path.join(runDir, leaf), frames });
    }
  }
  assert.ok(files.length, `${dir} holds no glTF binary`);
  return files;
}

function readObj(file) {
  const points = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.startsWith('v ')) continue;
    const [x, y, z] = line.slice(2).trim().split(/\s+/).map(Number);
    points.push([Math.fround(x), Math.fround(z), Math.fround(-y)]);
  }
  return points;
}

function size(points) {
  let s = 0;
  for (let a = 0; a < 3; a++) {
    let lo = Infinity, hi = -Infinity;
    for (const p of points) { lo = Math.min(lo, p[a]); hi = Math.max(hi, p[a]); }
    if (hi >= lo) s = Math.max(s, hi - lo);
  }
  return s;
}

const distance = (a, b) => Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1]), Math.abs(a[2] - b[2]));

// Pairs the client's vertices with the module's points by position at the first sampled frame (see
// client_files.h): null, with why, where some point has no vertex.
function pair(first, objFirst) {
  const partner = new Array(first.length);
  const taken = new Uint8Array(objFirst.length);
  for (let v = 0; v < first.length; v++) {
    let best = 0, bestSquared = Infinity;
    const [x, y, z] = first[v];
    for (let p = 0; p < objFirst.length; p++) {
      const q = objFirst[p];
      const d = (x - q[0]) ** 2 + (y - q[1]) ** 2 + (z - q[2]) ** 2;
      if (d < bestSquared) { bestSquared = d; best = p; }
    }
    partner[v] = best;
    taken[best] = 1;
  }
  const shown = new Set();
  objFirst.forEach((p, i) => { if (taken[i]) shown.add(p.join(',')); });
  const lost = objFirst.filter((p, i) => !taken[i] && !shown.has(p.join(','))).length;
  if (lost) return { why: `${lost} of the mesh's ${objFirst.length} points have no vertex (${first.length} vertices read)` };
  return { partner };
}

// The file as three.js parses it, without its images.
function withoutImages(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const jsonLength = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
  delete json.images;
  delete json.textures;
  delete json.samplers;
  for (const m of json.materials || []) {
    delete m.normalTexture; delete m.occlusionTexture; delete m.emissiveTexture;
    if (m.pbrMetallicRoughness) { delete m.pbrMetallicRoughness.baseColorTexture; delete m.pbrMetallicRoughness.metallicRoughnessTexture; }
  }
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const rest = bytes.subarray(20 + jsonLength);
  const header = Buffer.alloc(20);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(20 + text.length + rest.length, 8);
  header.writeUInt32LE(text.length, 12);
  header.writeUInt32LE(0x4e4f534a, 16);
  const out = Buffer.concat([header, text, rest]);
  return out.buffer.slice(out.byteOffset, out.byteOffset + out.byteLength);
}

function parse(bytes) {
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  return new Promise((resolve, reject) => loader.parse(withoutImages(bytes), '', resolve, reject));
}

// Every mesh's vertices in world space, as three places them now.
function positions(scene) {
  const out = [];
  const v = new THREE.Vector3();
  scene.updateMatrixWorld(true);
  scene.traverse((o) => {
    if (!o.isMesh) return;
    const count = o.geometry.attributes.position.count;
    for (let i = 0; i < count; i++) {
      o.getVertexPosition(i, v);
      o.localToWorld(v);
      out.push([v.x, v.y, v.z]);
    }
  });
  return out;
}

// The largest position error that the --influences 4 run of file's scene reports for keeping four
// influences, from its summary line ("NAME.glb: skinned, J joints, up to N influences a point; ...;
// keeping 4 of up to M influences moves points by up to E of the mesh's size"): E, or 0 where the line
// has no such clause (it kept every influence); null where the run printed no such line.
function influenceError(file) {
  const log = path.join(root, 'skin4', `${file.run}.log`);
  const text = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
  const line = text.split('\n').find((l) => l.startsWith(`${file.stem}.glb: skinned, `));
  if (line === undefined) return null;
  const kept = /keeping \d+ of up to \d+ influences? moves points by up to ([0-9.]+(?:e[-+]?[0-9]+)?) of the mesh/.exec(line);
  return kept ? Number(kept[1]) : 0;
}

async function play(file, kind) {
  const row = { client: 'three.js', file: file.name, form: file.form, opens: false, error: 0, bound: 0, note: '' };
  let gltf;
  try {
    gltf = await parse(new Uint8Array(fs.readFileSync(file.glb)));
  } catch (e) {
    row.note = `refused: ${e && e.message ? e.message : e}`;
    return row;
  }
  const clip = gltf.animations[0];
  if (!clip) { row.note = 'no animation'; return row; }
  const times = [...new Set(clip.tracks.flatMap((t) => [...t.times]))].sort((a, b) => a - b);
  let sets = 0;
  let skinned = 0, meshes = 0;
  gltf.scene.traverse((o) => {
    if (!o.isMesh) return;
    meshes++;
    if (o.isSkinnedMesh) skinned++;
    let n = 0;
    while (o.geometry.attributes[n ? `joints_${n}` : 'skinIndex']) n++;
    sets = Math.max(sets, n);
  });
  if (kind === 'skin' && skinned !== meshes) { row.note = `${meshes - skinned} of ${meshes} meshes are not skinned`; return row; }
  if (kind === 'skin') {
    row.bound = SKIN_BOUND;
    if (file.form === 'skin4' || sets > 1) {
      const dropped = influenceError(file);
      if (dropped === null) { row.note = `the --influences 4 run's summary gives no line for ${file.stem}.glb`; return row; }
      row.bound = dropped + SKIN_BOUND;
      row.note = file.form === 'skin4' ? `its summary reports ${dropped.toExponential(1)} for keeping 4`
        : `plays the first of ${sets} sets: held to the --influences 4 file's ${dropped.toExponential(1)}`;
    }
  } else {
    row.bound = file.form === 'meshopt' ? MESHOPT_BAKE_BOUND : FLOAT_BAKE_BOUND;
  }
  const mixer = new THREE.AnimationMixer(gltf.scene);
  // Played once and held at its end: a repeating action would wrap its last key round to the first.
  for (const c of gltf.animations) {
    const action = mixer.clipAction(c);
    action.setLoop(THREE.LoopOnce);
    action.clampWhenFinished = true;
    action.play();
  }
  const objSize = size(file.frames[0].points);
  let partner = null;
  for (const f of file.frames) {
    let t = times[0] + (f.frame - file.frames[0].frame) / 30;
    const key = times.find((k) => Math.abs(k - t) <= 1e-5);
    if (key !== undefined) t = key;
    mixer.setTime(t);
    const p = positions(gltf.scene);
    if (!partner) {
      const paired = pair(p, file.frames[0].points);
      if (!paired.partner) { row.note = paired.why; return row; }
      partner = paired.partner;
    }
    for (let v = 0; v < p.length; v++) {
      const d = distance(p[v], f.points[partner[v]]);
      row.error = Number.isFinite(d) ? Math.max(row.error, d / objSize) : Infinity;
    }
  }
  row.opens = true;
  return row;
}

function motion(file) {
  const first = file.frames[0].points;
  let m = 0;
  for (const f of file.frames) first.forEach((p, i) => { m = Math.max(m, distance(p, f.points[i])); });
  return m / size(first);
}

function writeRows(name, rows) {
  const dir = path.join(root, 'results');
  fs.mkdirSync(dir, { recursive: true });
  const g = (x) => (Number.isFinite(x) ? x.toExponential(1) : '-');
  fs.writeFileSync(path.join(dir, `${name}.tsv`), rows.map((r) =>
    [r.client, r.file, r.form, r.opens ? 'yes' : 'no', r.opens ? g(r.error) : '-', g(r.bound), r.note].join('\t') + '\n').join(''));
}

const forms = [
  { form: 'skin', kind: 'skin' },
  { form: 'skin4', kind: 'skin' },
  { form: 'bake', kind: 'bake' },
  { form: 'meshopt', kind: 'bake' },
];

describe('three.js plays every file as the module deformed it', () => {
  for (const { form, kind } of forms) {
    it(form, async () => {
      const rows = [];
      const problems = [];
      for (const file of findFiles(form)) {
        assert.ok(motion(file) > 1e-3, `${file.name}: its frames do not move, which proves nothing`);
        const row = await play(file, kind);
        rows.push(row);
        if (!row.opens) problems.push(`${file.glb}: ${row.note}`);
        else if (!(row.error <= row.bound)) problems.push(`${file.glb}: three's positions are off by ${row.error} of the mesh's size (bound ${row.bound})`);
      }
      writeRows(`three_${form}`, rows);
      assert.deepStrictEqual(problems, []);
    });
  }
});
