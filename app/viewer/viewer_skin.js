// The skinned glb played on the CPU, with every influence it holds. three.js skins with four
// influences a point (JOINTS_0 and WEIGHTS_0, rescaled to sum to 1 on loading); a skin written with
// every influence holds more sets (JOINTS_1, WEIGHTS_1, ...), which it would leave out. Here each
// skinned primitive becomes a plain mesh whose positions, normals and tangents this file computes at
// every shown frame, as glTF skinning says: the sum over a point's influences of weight x the joint's
// world transform x its inverse bind matrix x the rest point. The skinned mesh's own node transform
// is not applied, as glTF asks.
import * as THREE from 'three';
import { skinPoints } from './viewer_skin_kernel.js';

// A rigger-facing reason the skin cannot be played.
export class SkinError extends Error {}

const COMPONENT_TYPES = {
  5120: Int8Array, 5121: Uint8Array, 5122: Int16Array, 5123: Uint16Array, 5125: Uint32Array, 5126: Float32Array,
};
const ELEMENT_SIZES = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
// A normalised integer's largest value, which stands for 1.
const NORMALISED_ONE = { 5121: 255, 5123: 65535 };

// Accessor index's elements as plain numbers (normalised integers as 0 to 1), count x size, read from
// the file's own bytes. three.js's copy of the weights cannot serve: its loader rescales the first set
// in place.
async function readAccessor(parser, index, what) {
  const json = parser.json;
  const accessor = json.accessors?.[index];
  if (!accessor) throw new SkinError(`its ${what} name accessor ${index}, which the file does not hold`);
  const Type = COMPONENT_TYPES[accessor.componentType];
  const size = ELEMENT_SIZES[accessor.type];
  const count = accessor.count;
  if (!Type || !size || !Number.isInteger(count) || count < 0)
    throw new SkinError(`its ${what} are of a kind glTF does not have`);
  if (accessor.sparse) throw new SkinError(`its ${what} are stored sparse, which this page does not read`);
  const out = new Float32Array(count * size);
  if (accessor.bufferView === undefined) return { values: out, count, size };
  const viewDef = json.bufferViews?.[accessor.bufferView];
  if (!viewDef) throw new SkinError(`its ${what} lie in no part of the file`);
  if (viewDef.extensions?.EXT_meshopt_compression)
    throw new SkinError(`its ${what} are compressed (EXT_meshopt_compression), which this page does not read for a skin`);
  // The whole buffer, not three.js's copy of the view: that is the one the loader rescaled.
  const buffer = await parser.getDependency('buffer', viewDef.buffer);
  const element = Type.BYTES_PER_ELEMENT;
  const stride = viewDef.byteStride || element * size;
  const start = (viewDef.byteOffset || 0) + (accessor.byteOffset || 0);
  const end = (viewDef.byteOffset || 0) + (viewDef.byteLength || 0);
  if (count > 0 && (start % element !== 0 || stride % element !== 0 ||
      start + stride * (count - 1) + element * size > end || end > buffer.byteLength))
    throw new SkinError(`its ${what} do not fit the part of the file they lie in`);
  const data = new Type(buffer, start, count > 0 ? (stride * (count - 1) + element * size) / element : 0);
  const step = stride / element;
  const scale = accessor.normalized ? NORMALISED_ONE[accessor.componentType] : 0;
  if (accessor.normalized && !scale) throw new SkinError(`its ${what} are normalised integers of a kind glTF does not allow`);
  for (let i = 0; i < count; ++i)
    for (let c = 0; c < size; ++c) out[i * size + c] = scale ? data[i * step + c] / scale : data[i * step + c];
  return { values: out, count, size };
}

// A point's influences, for every point of a primitive, in a row each: point i's joints and weights at
// first[i] to first[i + 1]. Zero weights are left out; largest: the most a point has.
function influencesOf(sets, points, joints, primitive) {
  const first = new Uint32Array(points + 1);
  let total = 0, largest = 0;
  for (let i = 0; i < points; ++i) {
    for (const { weights } of sets)
      for (let c = 0; c < 4; ++c) if (weights[4 * i + c] !== 0) ++total;
    first[i + 1] = total;
    largest = Math.max(largest, total - first[i]);
  }
  const joint = new Uint32Array(total), weight = new Float32Array(total);
  let at = 0;
  for (let i = 0; i < points; ++i)
    for (const [n, { joints: js, weights }] of sets.entries())
      for (let c = 0; c < 4; ++c) {
        const w = weights[4 * i + c];
        if (w === 0) continue;
        const j = js[4 * i + c];
        if (!(w > 0) || !Number.isFinite(w))
          throw new SkinError(`point ${i} of primitive ${primitive} has a weight of ${w} in its set ${n}`);
        if (!Number.isInteger(j) || j < 0 || j >= joints)
          throw new SkinError(`point ${i} of primitive ${primitive} is bound to joint ${j}, but the skin has ${joints}`);
        joint[at] = j;
        weight[at++] = w;
      }
  return { first, joint, weight, largest };
}

// An attribute's values as floats (whatever the file stores them as), and a float attribute of the same
// size that the skinning writes each frame.
function restAndMoving(geometry, name) {
  const attribute = geometry.getAttribute(name);
  if (!attribute) return null;
  const size = attribute.itemSize, count = attribute.count;
  const rest = new Float32Array(count * size);
  for (let i = 0; i < count; ++i)
    for (let c = 0; c < size; ++c) rest[i * size + c] = attribute.getComponent(i, c);
  const moving = new THREE.BufferAttribute(rest.slice(), size);
  moving.setUsage(THREE.DynamicDrawUsage);
  geometry.setAttribute(name, moving);
  return { rest, moving, size };
}

// A primitive's points skinned on several workers, each its own run of points with about as many
// influences as the others'. run() resolves once every worker's points are in the moving arrays.
class WorkerSplit {
  constructor(count, influences, position, normal, tangent) {
    const { first, joint, weight } = influences;
    const points = first.length - 1, total = first[points];
    this.parts = [];
    this.next = 0;
    let from = 0;
    for (let w = 0; w < count && from < points; ++w) {
      // The first point past this worker's share of the influences.
      const goal = Math.round((total * (w + 1)) / count);
      let to = from;
      while (to < points && (first[to + 1] <= goal || to === from)) ++to;
      if (w === count - 1) to = points;
      const a = first[from], b = first[to];
      const slice = (rest, size) => rest && rest.slice(size * from, size * to);
      const data = {
        first: first.slice(from, to + 1).map((f) => f - a),
        joint: joint.slice(a, b), weight: weight.slice(a, b),
        restPosition: slice(position.rest, 3), restNormal: slice(normal?.rest, 3),
        restTangent: slice(tangent?.rest, tangent?.size), tangentSize: tangent?.size ?? 0,
      };
      const out = { position: slice(position.rest, 3), normal: slice(normal?.rest, 3), tangent: slice(tangent?.rest, tangent?.size) };
      const worker = new Worker(new URL('./viewer_skin_worker.js', import.meta.url), { type: 'module' });
      const buffers = [data.first, data.joint, data.weight, data.restPosition, data.restNormal, data.restTangent,
        out.position, out.normal, out.tangent].filter(Boolean).map((x) => x.buffer);
      worker.postMessage({ setup: { data, out } }, buffers);
      this.parts.push({ worker, from, to, out: null });
      from = to;
    }
    this.targets = { position, normal, tangent };
  }

  run(matrices) {
    const id = ++this.next;
    return Promise.all(this.parts.map((part) => new Promise((resolve, reject) => {
      part.worker.onmessage = ({ data }) => {
        if (data.id !== id) return;
        part.out = data.out;
        for (const [name, target] of Object.entries(this.targets))
          if (target) target.moving.array.set(data.out[name], (name === 'tangent' ? target.size : 3) * part.from);
        resolve();
      };
      part.worker.onerror = (e) => reject(new Error(e.message || 'a skinning worker failed'));
      const back = part.out ? { out: part.out } : {};
      const buffers = part.out ? [part.out.position, part.out.normal, part.out.tangent].filter(Boolean).map((x) => x.buffer) : [];
      part.out = null;
      part.worker.postMessage({ id, matrices, ...back }, buffers);
    })));
  }

  stop() {
    for (const part of this.parts) part.worker.terminate();
  }
}

// From how many influences a primitive is skinned on workers, unless told otherwise.
const WORKERS_FROM = 1 << 18;

// One skinned primitive, played as a plain mesh.
class SkinnedPrimitive {
  constructor(mesh, skinned, influences, joints, inverseBinds) {
    this.mesh = mesh;
    this.skinned = skinned;
    this.influences = influences;
    this.joints = joints;
    this.inverseBinds = inverseBinds;
    const g = mesh.geometry;
    this.position = restAndMoving(g, 'position');
    this.normal = restAndMoving(g, 'normal');
    this.tangent = restAndMoving(g, 'tangent');
    this.data = {
      ...influences, restPosition: this.position.rest, restNormal: this.normal?.rest ?? null,
      restTangent: this.tangent?.rest ?? null, tangentSize: this.tangent?.size ?? 0,
    };
    this.out = { position: this.position.moving.array, normal: this.normal?.moving.array ?? null,
      tangent: this.tangent?.moving.array ?? null };
    this.split = null;
    this.toMesh = new THREE.Matrix4();
    this.m = new THREE.Matrix4();
  }

  // Skins on that many workers from now on (0: on the page's own thread).
  useWorkers(count) {
    if (this.split) this.split.stop();
    this.split = null;
    try {
      if (count > 0) this.split = new WorkerSplit(count, this.influences, this.position, this.normal, this.tangent);
    } catch (e) {
      // A browser that starts no module workers skins on the page's thread.
      this.split = null;
    }
  }

  // Each joint's transform into the mesh's own coordinates, rows of a 3 x 4 matrix; the scene's world
  // matrices must be up to date.
  jointMatrices() {
    const { joints, inverseBinds, m, toMesh } = this;
    const matrices = new Float64Array(12 * joints.length);
    toMesh.copy(this.mesh.matrixWorld).invert();
    for (let j = 0; j < joints.length; ++j) {
      m.multiplyMatrices(toMesh, joints[j].matrixWorld).multiply(inverseBinds[j]);
      const e = m.elements;
      matrices.set([e[0], e[4], e[8], e[12], e[1], e[5], e[9], e[13], e[2], e[6], e[10], e[14]], 12 * j);
    }
    return matrices;
  }

  // Positions (and normals, tangents) at the joints' present transforms; a promise where workers do it.
  update() {
    const matrices = this.jointMatrices();
    const done = () => {
      for (const a of [this.position, this.normal, this.tangent]) if (a) a.moving.needsUpdate = true;
    };
    if (!this.split) {
      skinPoints(this.data, matrices, this.out);
      done();
      return null;
    }
    return this.split.run(matrices).then(done, () => {
      this.useWorkers(0);
      skinPoints(this.data, matrices, this.out);
      done();
    });
  }
}

// Replaces every skinned primitive of gltf's scene by a plain mesh in its place, skinned here; returns
// them, with the most influences a point of the file may have.
// workers: how many workers skin a primitive (-1: as many as the machine's cores allow, for a
// primitive of more than WORKERS_FROM influences, the rest on the page's thread).
export async function takeOverSkins(gltf, workers = -1) {
  const { parser } = gltf;
  const json = parser.json;
  const skinned = [];
  gltf.scene.traverse((o) => { if (o.isSkinnedMesh) skinned.push(o); });
  const primitives = [];
  for (const mesh of skinned) {
    const where = parser.associations.get(mesh);
    const primitiveDef = json.meshes?.[where?.meshes]?.primitives?.[where?.primitives ?? 0];
    // The node that holds the mesh names the skin: the skinned mesh or, for a mesh of several
    // primitives, the group above it.
    const nodeOf = (o) => parser.associations.get(o)?.nodes;
    const nodeIndex = nodeOf(mesh) ?? nodeOf(mesh.parent);
    const skinDef = json.skins?.[json.nodes?.[nodeIndex]?.skin];
    if (!primitiveDef || !skinDef) throw new SkinError('its skinned mesh cannot be matched with its skin');
    const q = where.primitives ?? 0;
    // The page skins rest points; morph targets under a skin would move them first.
    if (Object.keys(mesh.geometry.morphAttributes).length)
      throw new SkinError(`primitive ${q} has morph targets as well as a skin, which this page does not play together`);

    const jointNodes = await Promise.all(skinDef.joints.map((j) => parser.getDependency('node', j)));
    const inverseBinds = jointNodes.map(() => new THREE.Matrix4());
    if (skinDef.inverseBindMatrices !== undefined) {
      const { values, count, size } = await readAccessor(parser, skinDef.inverseBindMatrices, 'inverse bind matrices');
      if (size !== 16 || count < jointNodes.length) throw new SkinError('its inverse bind matrices are not one per joint');
      inverseBinds.forEach((m, j) => m.fromArray(values, 16 * j));
    }

    const sets = [];
    const attributes = primitiveDef.attributes;
    for (let n = 0; attributes[`JOINTS_${n}`] !== undefined || attributes[`WEIGHTS_${n}`] !== undefined; ++n) {
      if (attributes[`JOINTS_${n}`] === undefined || attributes[`WEIGHTS_${n}`] === undefined)
        throw new SkinError(`primitive ${q} has JOINTS_${n} or WEIGHTS_${n} without the other`);
      const [joints, weights] = await Promise.all([
        readAccessor(parser, attributes[`JOINTS_${n}`], `joints (set ${n})`),
        readAccessor(parser, attributes[`WEIGHTS_${n}`], `weights (set ${n})`)]);
      const points = mesh.geometry.getAttribute('position').count;
      if (joints.size !== 4 || weights.size !== 4 || joints.count !== points || weights.count !== points)
        throw new SkinError(`primitive ${q}'s set ${n} of joints and weights is not four a point`);
      sets.push({ joints: joints.values, weights: weights.values });
    }
    const influences = influencesOf(sets, mesh.geometry.getAttribute('position').count, jointNodes.length, q);

    // The geometry without three.js's skinning attributes, which a plain mesh would only upload.
    const geometry = mesh.geometry;
    for (const name of Object.keys(geometry.attributes))
      if (/^(skinIndex|skinWeight|joints_\d+|weights_\d+)$/.test(name)) geometry.deleteAttribute(name);
    const plain = new THREE.Mesh(geometry, mesh.material);
    plain.name = mesh.name;
    plain.userData = mesh.userData;
    plain.position.copy(mesh.position);
    plain.quaternion.copy(mesh.quaternion);
    plain.scale.copy(mesh.scale);
    // Its points leave the rest pose's bounds as the joints move.
    plain.frustumCulled = false;
    const parent = mesh.parent;
    parent.children[parent.children.indexOf(mesh)] = plain;
    plain.parent = parent;
    mesh.parent = null;
    for (const child of [...mesh.children]) plain.add(child);
    parser.associations.set(plain, where);
    const primitive = new SkinnedPrimitive(plain, mesh, influences, jointNodes, inverseBinds);
    const cores = Math.max(1, Math.min(8, (navigator.hardwareConcurrency || 2) - 1));
    primitive.useWorkers(workers >= 0 ? workers : influences.weight.length > WORKERS_FROM && cores > 1 ? cores : 0);
    primitives.push(primitive);
  }
  return primitives;
}

// Where the points of a mesh as three.js morphs it on the graphics card lie (its morph targets at its
// present influences, relative as glTF's are), in its own coordinates: what the page shows of a bake.
export function morphedPositions(mesh) {
  const base = mesh.geometry.getAttribute('position');
  const targets = mesh.geometry.morphAttributes.position ?? [];
  const influences = mesh.morphTargetInfluences ?? [];
  const out = new Float64Array(base.count * 3);
  for (let i = 0; i < base.count; ++i) {
    out[3 * i] = base.getX(i);
    out[3 * i + 1] = base.getY(i);
    out[3 * i + 2] = base.getZ(i);
  }
  if (!mesh.geometry.morphTargetsRelative && targets.length)
    throw new SkinError('its morph targets are absolute, which this page does not mirror');
  targets.forEach((target, t) => {
    const w = influences[t] ?? 0;
    if (w === 0) return;
    for (let i = 0; i < base.count; ++i) {
      out[3 * i] += w * target.getX(i);
      out[3 * i + 1] += w * target.getY(i);
      out[3 * i + 2] += w * target.getZ(i);
    }
  });
  return out;
}
