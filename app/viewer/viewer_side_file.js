// Reads the viewer's side file, NAME_viewer.bin, whose layout app/viewer/side_file.h describes: a JSON
// header, then the bones' transforms, each point's strongest bone and the weights, viewed in place.
const MAGIC = 'OSVIEWER';
export const VERSION = 1;

// A rigger-facing reason the file cannot be shown.
export class SideFileError extends Error {}

function view(Type, buffer, base, part, count, what) {
  if (!part || part.offset % 4 !== 0 || part.bytes !== count * Type.BYTES_PER_ELEMENT ||
      base + part.offset + part.bytes > buffer.byteLength)
    throw new SideFileError(`the side file's ${what} do not fit it`);
  return new Type(buffer, base + part.offset, count);
}

// The side file's contents: header (as the JSON says), transforms (Float32Array, 12 per bone and
// frame), strongest (Int32Array per point, or null) and weights (Uint8Array, bone-major, or null).
export function readSideFile(buffer) {
  if (buffer.byteLength < 16) throw new SideFileError('the side file is too short');
  const bytes = new Uint8Array(buffer);
  const magic = String.fromCharCode(...bytes.subarray(0, 8));
  if (magic !== MAGIC) throw new SideFileError('the side file is not one of ossivane-host\'s');
  const data = new DataView(buffer);
  const version = data.getUint32(8, true);
  if (version !== VERSION)
    throw new SideFileError(`the side file has layout ${version}, this page reads ${VERSION}: run the scene again`);
  const length = data.getUint32(12, true);
  if (length % 4 !== 0 || 16 + length > buffer.byteLength) throw new SideFileError('the side file is truncated');
  let header;
  try {
    header = JSON.parse(new TextDecoder().decode(bytes.subarray(16, 16 + length)));
  } catch (e) {
    throw new SideFileError(`the side file's header is damaged (${e.message})`);
  }
  const base = 16 + length;
  const bones = header.bones.length, frames = header.frames.count, points = header.points;
  const side = {
    header,
    transforms: view(Float32Array, buffer, base, header.transforms, bones * frames * 12, 'transforms'),
    strongest: null,
    weights: null,
  };
  if (header.weights.known) {
    side.strongest = view(Int32Array, buffer, base, header.strongest, points, 'strongest bones');
    side.weights = view(Uint8Array, buffer, base, header.weights, bones * points, 'weights');
  }
  return side;
}

// Bone b's transform at sampled frame k into matrix (a three.js Matrix4): four columns of three.
export function boneMatrix(side, b, k, matrix) {
  const t = side.transforms, at = (b * side.header.frames.count + k) * 12;
  matrix.set(
    t[at], t[at + 3], t[at + 6], t[at + 9],
    t[at + 1], t[at + 4], t[at + 7], t[at + 10],
    t[at + 2], t[at + 5], t[at + 8], t[at + 11],
    0, 0, 0, 1);
  return matrix;
}
