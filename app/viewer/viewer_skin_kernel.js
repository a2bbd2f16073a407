// The skinning of a run of points, the same in the page and in its workers (viewer_skin_worker.js),
// which cannot import three.js: it imports nothing.

// Writes each point's position (and normal, tangent) blended by its influences into out.
// data: first (Uint32Array, points + 1: point i's influences are joint[k], weight[k] for k from
// first[i] to first[i + 1]), joint, weight, restPosition (3 a point), restNormal (3 a point, or null),
// restTangent (tangentSize a point, or null); matrices: each joint's transform, rows of a 3 x 4
// matrix (12 numbers a joint); out: position, normal, tangent, laid out as the rest values.
export function skinPoints(data, matrices, out) {
  const { first, joint, weight, restPosition: rp, restNormal: rn, restTangent: rt, tangentSize: ts } = data;
  const op = out.position, on = out.normal, ot = out.tangent;
  const points = first.length - 1;
  for (let i = 0; i < points; ++i) {
    let m0 = 0, m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0, m6 = 0, m7 = 0, m8 = 0, m9 = 0, m10 = 0, m11 = 0;
    for (let k = first[i], end = first[i + 1]; k < end; ++k) {
      const w = weight[k], a = 12 * joint[k];
      m0 += w * matrices[a]; m1 += w * matrices[a + 1]; m2 += w * matrices[a + 2]; m3 += w * matrices[a + 3];
      m4 += w * matrices[a + 4]; m5 += w * matrices[a + 5]; m6 += w * matrices[a + 6]; m7 += w * matrices[a + 7];
      m8 += w * matrices[a + 8]; m9 += w * matrices[a + 9]; m10 += w * matrices[a + 10]; m11 += w * matrices[a + 11];
    }
    const x = rp[3 * i], y = rp[3 * i + 1], z = rp[3 * i + 2];
    op[3 * i] = m0 * x + m1 * y + m2 * z + m3;
    op[3 * i + 1] = m4 * x + m5 * y + m6 * z + m7;
    op[3 * i + 2] = m8 * x + m9 * y + m10 * z + m11;
    // Normals and tangents turn with the blended matrix, as three.js's own skinning turns them; the
    // renderer normalises them.
    if (rn) {
      const a = rn[3 * i], b = rn[3 * i + 1], c = rn[3 * i + 2];
      on[3 * i] = m0 * a + m1 * b + m2 * c;
      on[3 * i + 1] = m4 * a + m5 * b + m6 * c;
      on[3 * i + 2] = m8 * a + m9 * b + m10 * c;
    }
    if (rt) {
      const a = rt[ts * i], b = rt[ts * i + 1], c = rt[ts * i + 2];
      ot[ts * i] = m0 * a + m1 * b + m2 * c;
      ot[ts * i + 1] = m4 * a + m5 * b + m6 * c;
      ot[ts * i + 2] = m8 * a + m9 * b + m10 * c;
    }
  }
}
