// Edits of a GLB by a script, as a user's tool would make them, for the tests of the way back.
'use strict';

// A GLB's JSON chunk and binary chunk, and back.
function readGlb(bytes) {
  const length = bytes.readUInt32LE(12);
  return { json: JSON.parse(bytes.subarray(20, 20 + length).toString()), bin: Buffer.from(bytes.subarray(28 + length)) };
}
function writeGlb({ json, bin }) {
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const head = Buffer.alloc(28);
  head.write('glTF', 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(28 + text.length + bin.length, 8);
  head.writeUInt32LE(text.length, 12);
  head.writeUInt32LE(0x4e4f534a, 16);
  const binHead = Buffer.alloc(8);
  binHead.writeUInt32LE(bin.length, 0);
  binHead.writeUInt32LE(0x004e4942, 4);
  return Buffer.concat([head.subarray(0, 20), text, binHead, bin]);
}
// The float at `element`, `component` of an accessor, to change in place.
function accessorFloat(glb, accessor, element, component) {
  const a = glb.json.accessors[accessor];
  const view = glb.json.bufferViews[a.bufferView];
  const size = { SCALAR: 1, VEC3: 3, VEC4: 4 }[a.type] * 4;
  return (view.byteOffset ?? 0) + (a.byteOffset ?? 0) + element * (view.byteStride ?? size) + component * 4;
}

// The GLB with the first vertex of the first mesh moved up by 0.05 (5 cm).
function withVertexMoved(bytes) {
  const glb = readGlb(Buffer.from(bytes));
  const at = accessorFloat(glb, glb.json.meshes[0].primitives[0].attributes.POSITION, 0, 1);
  glb.bin.writeFloatLE(glb.bin.readFloatLE(at) + 0.05, at);
  return writeGlb(glb);
}

module.exports = { readGlb, writeGlb, accessorFloat, withVertexMoved };
