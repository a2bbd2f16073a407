// A worker of the page's skinning (viewer_skin.js): skins its own run of a primitive's points at each
// frame it is sent, and sends the results back. Its first message holds its points' rest values and
// influences ("setup", with the arrays it writes into); each further one a frame's joint matrices
// ("matrices", and the arrays of its last answer, handed back).
import { skinPoints } from './viewer_skin_kernel.js';

let data = null, out = null;

self.onmessage = ({ data: message }) => {
  if (message.setup) {
    ({ data, out } = message.setup);
    return;
  }
  if (message.out) out = message.out;
  skinPoints(data, message.matrices, out);
  const buffers = [out.position, out.normal, out.tangent].filter(Boolean).map((a) => a.buffer);
  self.postMessage({ id: message.id, out }, buffers);
  out = null;
};
