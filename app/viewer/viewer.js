// The viewer page of a run (NAME.html, written by ossivane-host): plays the run's glb, draws the bones
// where they stand at each sampled frame, and paints the skin with the module's own weights, from the
// side file (viewer_side_file.js). Everything it reads lies beside the page; nothing comes from the network.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
import { readSideFile, SideFileError } from './viewer_side_file.js';
import { Bones } from './viewer_bones.js';
import { SkinColours, cssColour, heatGradient, UNDECIDED } from './viewer_colours.js';
import { takeOverSkins, morphedPositions, SkinError } from './viewer_skin.js';

const root = document.getElementById('viewer');
const notice = document.getElementById('notice');
// The skin colour of a mesh without materials, as the contact sheet paints it.
const SKIN = [219 / 255, 168 / 255, 128 / 255];
// Where the camera looks from on load: the pictures' camera, front right and a little above (their
// z-up (0.55, -1, 0.45) in the glb's y-up axes).
const VIEW = new THREE.Vector3(0.55, 0.45, 1).normalize();
// The page's tests drive it through a hook that a page opened for a rigger does not carry: it is
// there only when the page's address asks for it (NAME.html?test), as are a smaller texture limit
// than the card's (textureBytes=N), which shows what the page says of a bake too large for it, and
// a number of skinning workers (workers=N) for a mesh that would be skinned on the page's thread.
const query = new URLSearchParams(location.search);
const testing = query.has('test');
const testNumber = (name, otherwise) => (testing && query.has(name) ? Number(query.get(name)) : otherwise);

function say(text) {
  notice.hidden = false;
  notice.querySelector('p').textContent = text;
}

async function fetchBytes(name) {
  let response;
  try {
    response = await fetch(name);
  } catch (e) {
    if (location.protocol === 'file:') {
      const folder = decodeURIComponent(location.pathname.replace(/\/[^/]*$/, '')) || '.';
      throw new SideFileError('this browser does not let a page opened from a file read the files beside it. ' +
        `Serve the folder: ossivane-host view ${folder} , then open the address it prints.`);
    }
    throw new SideFileError(`cannot read ${name}: ${e.message}`);
  }
  if (!response.ok) throw new SideFileError(`cannot read ${name}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v);
  }
  e.append(...children);
  return e;
}

// The page's controls, around the canvas.
function buildControls(name, bones, frames) {
  const ui = {};
  ui.labels = element('div', { class: 'labels' });
  ui.status = element('div', { class: 'status', 'aria-live': 'polite' });
  ui.materials = element('button', { type: 'button', 'data-mode': 'materials', text: 'Materials' });
  ui.strongest = element('button', { type: 'button', 'data-mode': 'strongest', text: 'Strongest bone' });
  ui.boneList = element('ul', { class: 'bones' });
  ui.boneButtons = bones.map((bone, b) => {
    const button = element('button', { type: 'button', 'data-bone': String(b), title: `colour by ${bone.name}'s weight` },
      element('span', { class: 'swatch', style: `background: ${cssColour(bone.colour)}` }),
      element('span', { class: 'name', text: bone.name }));
    ui.boneList.append(element('li', {}, button));
    return button;
  });
  ui.legend = element('div', { class: 'legend' });
  ui.weightsNote = element('p', { class: 'note' });
  ui.showBones = element('input', { type: 'checkbox', id: 'show-bones' });
  ui.showBones.checked = true;
  ui.panel = element('aside', { class: 'panel' },
    element('h1', { text: name }),
    element('h2', { text: 'Colour' }),
    element('div', { class: 'modes' }, ui.materials, ui.strongest),
    element('h2', { text: 'Bones' }),
    ui.boneList, ui.legend, ui.weightsNote,
    element('label', { class: 'toggle' }, ui.showBones, ' show the bones (B)'));
  ui.play = element('button', { type: 'button', class: 'play', title: 'play or pause (space)', text: 'Play' });
  ui.slider = element('input', { type: 'range', min: '0', max: String(frames - 1), step: '1', value: '0',
    'aria-label': 'sampled frame' });
  ui.frameLabel = element('span', { class: 'frame' });
  ui.transport = element('footer', { class: 'transport' }, ui.play, ui.slider, ui.frameLabel);
  ui.help = element('div', { class: 'help', text:
    'left drag: orbit · right drag: pan · wheel: zoom · space: play/pause · ←/→: a frame · F: fit · B: bones' });
  // What the page cannot show of the file, said over the picture where the mesh would be.
  ui.problem = element('div', { class: 'problem', role: 'alert' });
  ui.problem.hidden = true;
  root.append(ui.labels, ui.status, ui.panel, ui.transport, ui.help, ui.problem);
  return ui;
}

function heatLegend() {
  return element('div', { class: 'heat' },
    element('div', { class: 'ramp', style: `background: ${heatGradient()}` }),
    element('div', { class: 'ticks' }, ...['0', '0.25', '0.5', '0.75', '1'].map((t) => element('span', { text: t }))));
}

// The run the page shows, read from the files beside it: the glb, and the side file that goes with it.
async function loadRun() {
  const { name, glb, side: sideName } = root.dataset;
  const loader = new GLTFLoader().setMeshoptDecoder(MeshoptDecoder);
  const [sideBytes, glbBytes] = await Promise.all([fetchBytes(sideName), fetchBytes(glb)]);
  const side = readSideFile(sideBytes);
  const gltf = await loader.parseAsync(glbBytes, '');
  let skins;
  try {
    skins = await takeOverSkins(gltf, testNumber('workers', -1));
  } catch (e) {
    if (e instanceof SkinError) throw new SideFileError(`${glb}'s skin cannot be played: ${e.message}`);
    throw e;
  }

  // The sampled frames are the times of the glb's animation: one frame each, shown as it steps.
  const clip = gltf.animations[0];
  const times = clip && clip.tracks.length ? clip.tracks[0].times : new Float32Array([0]);
  const frames = times.length;
  if (frames !== side.header.frames.count)
    throw new SideFileError(`${glb} has ${frames} sampled times and ${sideName} ${side.header.frames.count} frames: ` +
      'they come from different runs; run the scene again');
  return { name, glb, sideName, side, gltf, skins, clip, times, frames };
}

const GL_ERRORS = { 0x0500: 'INVALID_ENUM', 0x0501: 'INVALID_VALUE', 0x0502: 'INVALID_OPERATION',
  0x0505: 'OUT_OF_MEMORY', 0x0506: 'INVALID_FRAMEBUFFER_OPERATION', 0x9242: 'CONTEXT_LOST_WEBGL' };

function byteSize(bytes) {
  if (bytes >= 2 ** 30) return `${(bytes / 2 ** 30).toFixed(1)} GiB`;
  if (bytes >= 2 ** 20) return `${(bytes / 2 ** 20).toFixed(1)} MiB`;
  return `${Math.ceil(bytes / 2 ** 10)} KiB`;
}

// The texture three.js keeps a primitive's morph targets in (WebGLMorphtargets): a layer per target,
// a four-float texel per point and morphed attribute (position, normal, colour: as many as the last
// present), wrapped into rows as wide as the card's widest texture. null without morph targets.
function morphTexture(geometry, widest) {
  const m = geometry.morphAttributes;
  const layers = (m.position || m.normal || m.color || []).length;
  if (!layers) return null;
  const per = m.color ? 3 : m.normal ? 2 : 1;
  let width = geometry.getAttribute('position').count * per, height = 1;
  if (width > widest) {
    height = Math.ceil(width / widest);
    width = widest;
  }
  return { width, height, layers, bytes: width * height * layers * 16 };
}

// The page showing a run: the scene drawn in two passes (the skin, then the bones over it), the camera
// and its fit, the controls' actions and the playing of the frames.
class Viewer {
  constructor(run) {
    const { name, glb, sideName, side, gltf, clip } = run;
    this.side = side;
    this.scene = gltf.scene;
    this.skins = run.skins;
    this.skinMs = 0;
    this.skinning = null;
    this.skinAgain = false;
    this.times = run.times;
    this.frames = run.frames;
    const meshes = [];
    gltf.scene.traverse((o) => { if (o.isMesh) meshes.push(o); });
    this.meshes = meshes;
    const primitives = gltf.parser.json.meshes?.[0]?.primitives ?? [];
    meshes.forEach((mesh, q) => {
      // glTF's default material is a rough metal, black without a room to reflect: a mesh without
      // materials gets the contact sheet's skin colour instead.
      if (primitives[q] && primitives[q].material === undefined)
        mesh.material = new THREE.MeshStandardMaterial({ color: new THREE.Color().setRGB(...SKIN, THREE.SRGBColorSpace),
          roughness: 0.75, metalness: 0 });
    });
    this.tracks = clip ? clip.tracks.map((track) => {
      const binding = THREE.PropertyBinding.create(gltf.scene, track.name);
      binding.bind();
      return { binding, interpolant: track.createInterpolant() };
    }) : [];

    this.missing = side.header.weights.known ? '' : side.header.weights.missing;
    if (!this.missing && !SkinColours.fits(meshes, side))
      this.missing = `${glb}'s mesh is not the one ${sideName} describes`;
    this.colours = new SkinColours(meshes, side);
    this.ui = buildControls(name, side.header.bones, this.frames);
    this.setUpScene(gltf.scene);
    this.state = { k: 0, playing: false, clock: 0, last: 0, mode: 'materials', bone: -1 };
    this.scheduled = false;
    this.rendered = 0;
    this.waiting = [];
  }

  // The renderer, the two scenes and their lights, the camera and its orbiting.
  setUpScene(skin) {
    const renderer = this.renderer = new THREE.WebGLRenderer({ antialias: true });
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.autoClear = false;
    renderer.setClearColor(0x2a2d33);
    root.prepend(renderer.domElement);

    this.world = new THREE.Scene();
    this.world.add(skin);
    // The room lights the glb's own materials only: three.js lets it light the painted ones too, which
    // would brighten the weights' colours past the legend's.
    this.room = new THREE.PMREMGenerator(renderer).fromScene(new RoomEnvironment(), 0.04).texture;
    this.world.environmentIntensity = 0.25;
    this.overlay = new THREE.Scene();
    this.bones = new Bones(this.side, this.ui.labels);
    this.overlay.add(this.bones.group);
    // A head light in each scene, and an even ambient: a face turned to the viewer shows its colour as
    // the legend does (the lights sum to 1, with three.js's diffuse divided by pi), and a face turned
    // away is darker, so that the shape reads.
    this.heads = [this.world, this.overlay].map((scene) => {
      scene.add(new THREE.AmbientLight(0xffffff, 0.3 * Math.PI));
      const light = new THREE.DirectionalLight(0xffffff, 0.7 * Math.PI);
      scene.add(light, light.target);
      return light;
    });

    this.camera = new THREE.PerspectiveCamera(35, 1, 0.01, 1000);
    this.controls = new OrbitControls(this.camera, renderer.domElement);
    this.controls.enableDamping = false;
    this.controls.screenSpacePanning = true;

    const { min, max } = this.side.header.bounds;
    this.box = new THREE.Box3(new THREE.Vector3(...min), new THREE.Vector3(...max));
    this.corners = [];
    for (let c = 0; c < 8; ++c)
      this.corners.push(new THREE.Vector3(c & 1 ? max[0] : min[0], c & 2 ? max[1] : min[1], c & 4 ? max[2] : min[2]));
  }

  width() { return this.renderer.domElement.clientWidth; }
  height() { return this.renderer.domElement.clientHeight; }
  frameNumber(k) { return this.side.header.frames.first + k * this.side.header.frames.step; }

  // The part of the canvas the controls leave free, so that the mesh is fitted and centred there:
  // the panel on the right, the transport bar below.
  freeArea() {
    const w = this.width(), h = this.height();
    const right = w > 2 * this.ui.panel.offsetWidth ? this.ui.panel.offsetWidth + 24 : 0;
    const below = h > 4 * this.ui.transport.offsetHeight ? h - this.ui.transport.offsetTop : 0;
    return { w, h, right, below };
  }

  // The camera's picture shifted into the free area; the share of the canvas that area is, across and
  // down.
  aim() {
    const { w, h, right, below } = this.freeArea();
    const camera = this.camera;
    camera.aspect = w / Math.max(1, h);
    // Shifts the picture, not the camera: orbiting still turns about the mesh's centre.
    camera.setViewOffset(w, h, right / 2, below / 2, w, h);
    camera.updateProjectionMatrix();
    return { across: (w - right) / Math.max(1, w), down: (h - below) / Math.max(1, h) };
  }

  // Fits the mesh of every frame into the free area, seen from the pictures' side: the camera stands
  // back along VIEW until every corner of the frames' box is inside the view, with a small margin.
  fit() {
    const { across, down } = this.aim();
    const { camera, controls, box } = this;
    const centre = box.getCenter(new THREE.Vector3());
    const half = THREE.MathUtils.degToRad(camera.fov) / 2;
    const tanV = Math.tan(half) * down * 0.92, tanH = Math.tan(half) * camera.aspect * across * 0.92;
    // The camera's axes for that view: x to the right, y up, z towards the viewer.
    camera.position.copy(centre).add(VIEW);
    camera.lookAt(centre);
    camera.updateMatrixWorld();
    const axes = [0, 1, 2].map((i) => new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, i));
    let distance = 1e-3;
    for (const corner of this.corners) {
      const d = corner.clone().sub(centre);
      const x = d.dot(axes[0]), y = d.dot(axes[1]), z = d.dot(axes[2]);
      distance = Math.max(distance, z + Math.abs(x) / tanH, z + Math.abs(y) / tanV);
    }
    controls.target.copy(centre);
    camera.position.copy(centre).addScaledVector(VIEW, distance);
    const size = box.getSize(new THREE.Vector3()).length();
    camera.near = distance / 100;
    camera.far = 100 * distance + 10 * size;
    camera.updateProjectionMatrix();
    controls.update();
    this.requestRender();
  }

  resize() {
    this.renderer.setSize(root.clientWidth, root.clientHeight);
    this.aim();
    this.requestRender();
  }

  requestRender() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame((now) => this.draw(now));
  }

  draw(now) {
    const { state, renderer, camera, controls } = this;
    this.scheduled = false;
    if (state.playing) this.advance(now);
    const offset = new THREE.Vector3(0.35, 0.5, 1).applyQuaternion(camera.quaternion);
    for (const light of this.heads) {
      light.position.copy(controls.target).add(offset);
      light.target.position.copy(controls.target);
    }
    renderer.clear();
    renderer.render(this.world, camera);
    renderer.clearDepth();
    renderer.render(this.overlay, camera);
    this.bones.placeLabels(camera, this.width(), this.height());
    ++this.rendered;
    if (state.playing) this.requestRender();
    // Resolved a frame later, once the picture has reached the screen.
    if (this.waiting.length) requestAnimationFrame(() => this.waiting.splice(0).forEach((resolve) => resolve()));
  }

  showFrame(k) {
    const { state, frames, ui } = this;
    state.k = Math.max(0, Math.min(frames - 1, k));
    const t = this.times[state.k];
    for (const { binding, interpolant } of this.tracks) binding.setValue(interpolant.evaluate(t), 0);
    this.skinShown();
    this.bones.at(state.k);
    ui.slider.value = String(state.k);
    ui.frameLabel.textContent = `frame ${this.frameNumber(state.k)} (${state.k + 1} of ${frames})`;
    this.updateStatus();
    // Skinned on workers, the frame is drawn once its skin is back, not before with the last one's.
    if (!this.skinning) this.requestRender();
  }

  // Skins the mesh at the joints' present transforms. Where workers do it, a frame asked for while
  // one is being skinned waits for it, and of those waiting only the last is skinned.
  skinShown() {
    if (!this.skins.length) return;
    if (this.skinning) {
      this.skinAgain = true;
      return;
    }
    const start = performance.now();
    this.scene.updateMatrixWorld(true);
    const jobs = this.skins.map((skin) => skin.update()).filter(Boolean);
    const done = () => {
      this.skinMs = performance.now() - start;
      this.requestRender();
    };
    if (!jobs.length) {
      done();
      return;
    }
    this.skinning = Promise.all(jobs).then(() => {
      done();
      this.skinning = null;
      if (this.skinAgain) {
        this.skinAgain = false;
        this.skinShown();
      }
    });
  }

  // Resolves once the frame shown is skinned.
  async skinned() {
    while (this.skinning) await this.skinning;
  }

  // Playing runs at the glb's own rate (30 frames a second of the scene's frames) and loops.
  advance(now) {
    const { state, times, frames } = this;
    const elapsed = state.last ? (now - state.last) / 1000 : 0;
    state.last = now;
    const end = times[frames - 1];
    state.clock = end > 0 ? (state.clock + elapsed) % (end + (frames > 1 ? end / (frames - 1) : 0)) : 0;
    let k = 0;
    while (k + 1 < frames && times[k + 1] <= state.clock) ++k;
    if (k !== state.k) this.showFrame(k);
  }

  play(on) {
    const { state, ui } = this;
    state.playing = on && this.frames > 1;
    state.clock = this.times[state.k];
    state.last = 0;
    ui.play.textContent = state.playing ? 'Pause' : 'Play';
    ui.play.classList.toggle('playing', state.playing);
    this.requestRender();
  }

  step(by) {
    this.play(false);
    this.showFrame((this.state.k + by + this.frames) % this.frames);
  }

  updateStatus() {
    const { state } = this;
    const bone = state.bone >= 0 ? this.side.header.bones[state.bone].name : 'none';
    const colour = state.mode === 'materials' ? 'materials' : state.mode === 'strongest' ? 'strongest bone' :
      `weight of ${bone}`;
    this.ui.status.replaceChildren(
      element('div', { text: `frame ${this.frameNumber(state.k)}` }),
      element('div', { text: `bone: ${bone}` }),
      element('div', { class: 'dim', text: `colour: ${colour}` }));
  }

  // mode: 'materials', 'strongest' or a bone's index; bone: the bone selected (-1: none).
  colourBy(mode, bone) {
    const { state, ui } = this;
    state.bone = bone;
    state.mode = this.missing && mode !== 'materials' ? 'materials' : mode;
    this.colours.show(state.mode);
    this.world.environment = state.mode === 'materials' ? this.room : null;
    this.bones.select(bone, state.mode !== 'materials');
    ui.materials.classList.toggle('on', state.mode === 'materials');
    ui.strongest.classList.toggle('on', state.mode === 'strongest');
    ui.boneButtons.forEach((button, b) => button.classList.toggle('on', b === bone));
    if (typeof state.mode === 'number') {
      ui.legend.replaceChildren(element('div', { class: 'caption', text: `weight of ${this.side.header.bones[bone].name}` }),
        heatLegend());
    } else if (state.mode === 'strongest') {
      ui.legend.replaceChildren(element('div', { class: 'caption', text: 'each point in the colour of its strongest bone' }),
        element('div', { class: 'undecided' }, element('span', { class: 'swatch', style: `background: ${cssColour(UNDECIDED)}` }),
          ' no bone tells'));
    } else {
      ui.legend.replaceChildren();
    }
    this.updateStatus();
    this.requestRender();
  }

  showBones(on) {
    this.ui.showBones.checked = on;
    this.bones.show(on);
    this.requestRender();
  }

  // Leaves the bake's mesh out, and says why on the page, where the graphics card cannot hold its
  // morph targets: three.js would draw the mesh at rest, saying nothing. First the texture they need
  // against the card's limits (and a smaller one a test may set, textureBytes), before three.js asks
  // for it; then a first drawing, after which the card tells whether it refused anything.
  checkBake(textureBytes) {
    const { renderer } = this;
    const widest = renderer.capabilities.maxTextureSize;
    const morphed = this.meshes.map((mesh) => ({ mesh, need: morphTexture(mesh.geometry, widest) })).filter((m) => m.need);
    if (!morphed.length) return;
    const need = morphed.reduce((a, b) => (b.need.bytes > a.need.bytes ? b : a)).need;
    const gl = renderer.getContext();
    const layers = gl.getParameter(gl.MAX_ARRAY_TEXTURE_LAYERS);
    let why = '';
    if (need.height > widest) why = `it takes textures of at most ${widest} x ${widest} texels`;
    else if (need.layers > layers) why = `it takes at most ${layers} layers in a texture, and the bake needs one a shape`;
    else if (textureBytes > 0 && need.bytes > textureBytes) why = `this page was told the card takes at most ${byteSize(textureBytes)} in a texture`;
    else {
      for (let i = 0; i < 64 && gl.getError() !== gl.NO_ERROR; ++i);
      try {
        renderer.render(this.world, this.camera);
        const error = gl.getError();
        if (error !== gl.NO_ERROR) why = `the card refused it (${GL_ERRORS[error] ?? `GL error ${error}`})`;
        else if (renderer.info.programs.some((p) => p.diagnostics && !p.diagnostics.runnable))
          why = 'the card cannot build the drawing of that many frames';
      } catch (e) {
        why = `the browser could not make room for it (${e.message})`;
      }
    }
    if (!why) return;
    for (const { mesh } of morphed) mesh.visible = false;
    const { points } = this.side.header;
    const shapes = Math.max(...morphed.map((m) => m.mesh.geometry.morphAttributes.position.length));
    // A card that ran out of memory may give the page up altogether; then nothing more is drawn.
    const after = gl.isContextLost() ? 'The card has stopped drawing this page.' :
      'The mesh is left out rather than shown at rest; the bones still play.';
    this.ui.problem.textContent = `This file is a bake: ${shapes.toLocaleString('en')} shapes of ${points.toLocaleString('en')} points, one ` +
      `for each frame that moves (${shapes.toLocaleString('en')} of its ${this.frames.toLocaleString('en')}), and ` +
      'this graphics card cannot hold them as the viewer keeps them ' +
      `(${byteSize(need.bytes)} in one texture): ${why}. ${after} To see it move, write the run as a skin ` +
      '(without --bake), which plays any number of frames, or sample fewer frames.';
    this.ui.problem.hidden = false;
    this.requestRender();
  }

  // Where every point of the skin lies as the page shows the present frame, in the glb's axes, in
  // the side file's order of points: the page's own skinning, or three.js's morphing as it does it.
  pointPositions() {
    this.scene.updateMatrixWorld(true);
    const { side, meshes } = this;
    const fits = SkinColours.fits(meshes, side);
    const total = meshes.reduce((n, m) => n + m.geometry.getAttribute('position').count, 0);
    const out = new Array(3 * total);
    const v = new THREE.Vector3();
    let next = 0;
    meshes.forEach((mesh, q) => {
      const g = mesh.geometry, count = g.getAttribute('position').count;
      const skin = this.skins.find((s) => s.mesh === mesh);
      const local = skin ? skin.position.moving.array : morphedPositions(mesh);
      const first = fits ? side.header.primitives[q].firstPoint : next;
      next += count;
      for (let i = 0; i < count; ++i) {
        v.set(local[3 * i], local[3 * i + 1], local[3 * i + 2]).applyMatrix4(mesh.matrixWorld);
        out[3 * (first + i)] = v.x;
        out[3 * (first + i) + 1] = v.y;
        out[3 * (first + i) + 2] = v.z;
      }
    });
    return out;
  }

  // The controls' and the keys' actions.
  bindControls() {
    const { ui, state, missing } = this;
    ui.weightsNote.textContent = missing
      ? `The module's weights are not known: ${missing}. Choosing a bone only marks it.`
      : "Weights: the module's own, measured through it. Choose a bone for its weight.";
    ui.weightsNote.classList.toggle('warning', Boolean(missing));
    ui.strongest.disabled = Boolean(missing);
    ui.materials.addEventListener('click', () => this.colourBy('materials', -1));
    ui.strongest.addEventListener('click', () => this.colourBy('strongest', -1));
    ui.boneButtons.forEach((button, b) => button.addEventListener('click', () => {
      if (state.bone === b) this.colourBy('materials', -1);
      else this.colourBy(missing ? 'materials' : b, b);
    }));
    ui.play.addEventListener('click', () => this.play(!state.playing));
    ui.slider.addEventListener('input', () => { this.play(false); this.showFrame(Number(ui.slider.value)); });
    ui.showBones.addEventListener('change', () => this.showBones(ui.showBones.checked));
    this.controls.addEventListener('change', () => this.requestRender());

    const keys = {
      ' ': () => this.play(!state.playing),
      ArrowRight: () => this.step(1),
      ArrowLeft: () => this.step(-1),
      Home: () => { this.play(false); this.showFrame(0); },
      End: () => { this.play(false); this.showFrame(this.frames - 1); },
      f: () => this.fit(),
      b: () => this.showBones(!ui.showBones.checked),
      Escape: () => this.colourBy('materials', -1),
    };
    // The page's keys act wherever the focus is, and in place of what the focused control would do
    // with them (the slider's own step, a button pressed by space), so that each acts once.
    window.addEventListener('keydown', (e) => {
      const act = keys[e.key.length === 1 ? e.key.toLowerCase() : e.key] ?? keys[e.key];
      if (!act || e.ctrlKey || e.metaKey || e.altKey) return;
      e.preventDefault();
      act();
    });
    window.addEventListener('keyup', (e) => { if (e.key === ' ') e.preventDefault(); });
    new ResizeObserver(() => this.resize()).observe(root);
  }

  // What a script that drives the page reads of it (window.ossivaneViewer).
  hook() {
    const { side, bones, camera, renderer } = this;
    return {
      frames: this.frames,
      frame: () => this.state.k,
      bones: side.header.bones.map((b) => b.name),
      // Where a point of a bone's own coordinates is seen at the shown frame, in CSS pixels of the page.
      screenOf: (bone, local) => {
        const b = side.header.bones.findIndex((x) => x.name === bone);
        const at = b < 0 ? null : bones.screenOf(b, local, camera, this.width(), this.height());
        const r = renderer.domElement.getBoundingClientRect();
        return at && { x: at.x + r.left, y: at.y + r.top };
      },
      // Resolves once everything asked so far is drawn.
      settle: () => this.skinned().then(() => new Promise((resolve) => { this.waiting.push(resolve); this.requestRender(); })),
      rendered: () => this.rendered,
      show: (k) => this.showFrame(k),
      // Every point's position at sampled frame k, as the page computes it (pointPositions).
      positions: async (k) => {
        this.showFrame(k);
        await this.skinned();
        return this.pointPositions();
      },
      // How long the page took to skin the shown frame, in milliseconds (0 for a bake).
      skinMs: () => this.skinMs,
      influences: () => this.skins.reduce((n, s) => Math.max(n, s.influences.largest), 0),
      // How many workers skin each skinned primitive (0: the page's own thread).
      workers: () => this.skins.map((s) => (s.split ? s.split.parts.length : 0)),
      // What the page says it cannot show, '' for nothing.
      problem: () => (this.ui.problem.hidden ? '' : this.ui.problem.textContent),
    };
  }
}

async function start() {
  const viewer = new Viewer(await loadRun());
  viewer.bindControls();
  viewer.resize();
  viewer.fit();
  viewer.colourBy('materials', -1);
  viewer.showFrame(0);
  viewer.checkBake(testNumber('textureBytes', 0));
  notice.hidden = true;
  if (testing) window.ossivaneViewer = viewer.hook();
  root.classList.add('ready');
}

start().catch((e) => {
  say(e instanceof SideFileError ? `Cannot show this run: ${e.message}.` : `The viewer failed: ${e.message}`);
  if (!(e instanceof SideFileError)) console.error(e);
});
