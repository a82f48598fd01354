// The page's hold on the core (zavel-core.js): files handed over as bytes into the core's memory
// file system under their own names, the entry points called, their JSON read. A classic script for
// the page (window.zavelCore) and a module for the node tests alike.
(function (root) {
  'use strict';

  // A file the user opens lives in /files and an image in /image, each folder made the core's
  // working one for the call, so that the core names a file as the user does and an image listed
  // for its groups is never replaced or removed by a file opened from it, whatever their names.
  const kFiles = '/files';
  const kImage = '/image';

  // The way back: import, compare and patch as `zavel import`, `zavel compare --json` and `zavel
  // patch` do them, on files written into the core's folder under the names the user gave them and
  // removed again when the core is done. A refusal comes back as { error }, the command's line.
  function wayBackCalls(m, put, removeAll) {
    const call = {
      importGltf: m.cwrap('zavelImport', 'string',
        ['string', 'string', 'string', 'number', 'number', 'number', 'number', 'number']),
      compare: m.cwrap('zavelCompare', 'string', ['string', 'string', 'number']),
      patch: m.cwrap('zavelPatch', 'string', ['string', 'string', 'string', 'number', 'number', 'number']),
      data: m.cwrap('zavelWayBackData', 'number', []),
      size: m.cwrap('zavelWayBackSize', 'number', []),
    };
    // Files written for one call: those that were there before (an image being listed) stay.
    function putAll(files) {
      const written = [];
      for (const { name, bytes } of files) {
        if (bytes === undefined || bytes === null) continue;
        put(name, bytes);
        written.push(name);
      }
      return written;
    }
    return {
      // Imports `gltf` ({ name, bytes }: a .glb, or a .gltf with `files` beside it, each { name,
      // bytes } named as its URI says) as `out` (a name ending in .zvb or .zvm), on `base` ({ name,
      // bytes } of a Bundle or model file, or null). options: { newSkeleton, quantize, strips,
      // scale } as the command's. Gives { notes, summary, fromBase, modelPatched, bytes } (notes and
      // summary: the command's lines), or { error }.
      importGltf(gltf, out, base = null, options = {}, files = []) {
        const written = putAll([gltf, ...files, ...(base ? [base] : [])]);
        try {
          const result = JSON.parse(call.importGltf(gltf.name, out, base ? base.name : '', options.newSkeleton ? 1 : 0,
            options.quantize ? 1 : 0, options.strips ? 1 : 0, options.scale ?? 0, /\.zvb$/i.test(out) ? 1 : 0));
          if (result.error === undefined) {
            const at = call.data();
            result.bytes = m.HEAPU8.slice(at, at + call.size());
          }
          return result;
        } finally {
          removeAll(written);
        }
      },
      // What `zavel compare A B --json` writes of two model files or Bundles ({ name, bytes } each),
      // parsed: { a, b, agree, differences } (each difference with its kind, text and the mesh and
      // vertex, the triangle and side, or the bone it names), or { error }.
      compare(a, b, poseTolerance = -1) {
        const written = putAll([a, b]);
        try {
          return JSON.parse(call.compare(a.name, b.name, poseTolerance));
        } finally {
          removeAll(written);
        }
      },
      // Puts `bundles` ([{ group: 'pc/0001.zvb', name, bytes }]) into the archive image `image` ({
      // name, bytes }; bytes null for an image already in the core's files) as `zavel patch IMAGE
      // OUT --replace GROUP=NAME ...` does; options { grow, force, emptyMissing }. Gives { lines,
      // bytes } (lines: what the command prints), or { error, grow } (grow: --grow would make room).
      patch(image, bundles, options = {}, out = 'patched.img') {
        const written = putAll([image, ...bundles]);
        try {
          const result = JSON.parse(call.patch(image.name, out, bundles.map((b) => `${b.group}=${b.name}`).join('\n'),
            options.grow ? 1 : 0, options.force ? 1 : 0, options.emptyMissing ? 1 : 0));
          if (result.error === undefined) result.bytes = m.FS.readFile(out);
          return result;
        } finally {
          removeAll([...written, out]);
        }
      },
    };
  }

  function openCore(ZavelCore) {
    return ZavelCore().then((m) => {
      const call = {
        facts: m.cwrap('zavelFacts', 'string', []),
        fileKind: m.cwrap('zavelFileKind', 'number', ['string']),
        open: m.cwrap('zavelOpen', 'string', ['string', 'string']),
        choose: m.cwrap('zavelChoose', 'string', ['number', 'number']),
        tick: m.cwrap('zavelTick', 'string', []),
        replay: m.cwrap('zavelReplay', 'string', ['number']),
        posed: m.cwrap('zavelPosed', 'number', ['number', 'number']),
        exportGlb: m.cwrap('zavelExport', 'string', []),
        image: m.cwrap('zavelImage', 'string', ['string']),
        imageGroup: m.cwrap('zavelImageGroup', 'string', ['string', 'number', 'number']),
        drawTexels: m.cwrap('zavelDrawTexels', 'number', []),
        drawPose: m.cwrap('zavelDrawPose', 'number', []),
        triangleInfo: m.cwrap('zavelTriangleInfo', 'string', ['number']),
        skinGreys: m.cwrap('zavelDrawSkinGreys', 'number', []),
        texture: m.cwrap('zavelTexture', 'number', ['number']),
        joints: m.cwrap('zavelJoints', 'number', []),
        bounds: m.cwrap('zavelBounds', 'string', []),
        resultData: m.cwrap('resultData', 'number', []),
        resultSize: m.cwrap('resultSize', 'number', []),
      };
      m.FS.mkdir(kFiles);
      m.FS.mkdir(kImage);
      let kept = null;  // the name of the image in /image, listed for its groups

      function put(name, bytes) {
        const parts = name.split('/').slice(0, -1);
        for (let i = 1; i <= parts.length; ++i) {
          const dir = parts.slice(0, i).join('/');
          if (!m.FS.analyzePath(dir).exists) m.FS.mkdir(dir);
        }
        m.FS.writeFile(name, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
      }
      function removeAll(names) {
        for (const name of names) if (m.FS.analyzePath(name).exists) m.FS.unlink(name);
      }
      // Runs work with `folder` as the working folder. What fails outside the core's own answers
      // (the memory file system refusing a name, memory running out) comes back as the core's
      // failures do, { error } naming the file, so that every caller has one path for failures.
      function inFolder(folder, name, work) {
        try {
          m.FS.chdir(folder);
          return work();
        } catch (e) {
          return { error: `${name}: ${describe(e)}` };
        }
      }
      function describe(e) {
        if (e instanceof RangeError || /memory/i.test(String(e && e.message))) return 'out of memory in this page';
        if (e && e.errno !== undefined) return `cannot write it into the page's memory (${e.message || `error ${e.errno}`})`;
        return String(e && e.message ? e.message : e);
      }
      // The last byte result, copied out of the core's memory (which may move when it grows).
      function resultBytes() {
        const at = call.resultData();
        return m.HEAPU8.slice(at, at + call.resultSize());
      }

      return {
        ...wayBackCalls(m, put, removeAll),
        // Opens a model file or Bundle given as bytes; `sets` (for a model file) holds up to four
        // set files for the members "1.zva" to "4.zva", each null or { name, bytes } or bytes.
        openBytes(name, bytes, sets = []) {
          const written = [];
          return inFolder(kFiles, name, () => {
            try {
              put(name, bytes);
              written.push(name);
              const setNames = [0, 1, 2, 3].map((k) => {
                const set = sets[k];
                if (set === null || set === undefined) return '';
                const setName = set.name ?? `${k + 1}.zva`;
                put(setName, set.bytes ?? set);
                written.push(setName);
                return setName;
              });
              return JSON.parse(call.open(name, setNames.join('\n')));
            } finally {
              // The core holds the bytes it read: the files can go.
              removeAll(written);
            }
          });
        },
        // What the page takes from the core rather than restating: the tick period, the bind
        // pose's and the sets' names with their members, and the file kinds by extension.
        facts: () => JSON.parse(call.facts()),
        // A file name's kind as the programs decide it: 0 other, 1 model, 2 animation set, 3 Bundle.
        fileKind: (name) => call.fileKind(name),
        // The session's posed bounding sphere in world coordinates: { centre, radius }, or {}.
        bounds: () => JSON.parse(call.bounds()),
        choose: (set, animation) => JSON.parse(call.choose(set, animation)),
        tick: () => JSON.parse(call.tick()),
        replay: (ticks) => JSON.parse(call.replay(ticks)),
        // The posed vertices (normals when `normals` is 1) of mesh, three doubles each.
        posed(mesh, normals) {
          const at = call.posed(mesh, normals);
          const count = call.resultSize() / 8;
          return count === 0 ? new Float64Array(0) : m.HEAPF64.slice(at / 8, at / 8 + count);
        },
        // Drawing: each corner's texels (two floats, in draw order), the last pose's corner
        // positions and normals (six floats a corner, a view valid until the next call), the
        // "Triangle info" text of a drawn triangle, a texture's RGBA texels, and the joints (three
        // floats each, then every bone's parent).
        drawTexels() {
          const at = call.drawTexels();
          return m.HEAPF32.slice(at / 4, at / 4 + call.resultSize() / 4);
        },
        drawPose(corners) {
          const at = call.drawPose();
          return m.HEAPF32.subarray(at / 4, at / 4 + corners * 6);
        },
        triangleInfo: (drawn) => call.triangleInfo(drawn),
        // The skin weights display's grey (0 to 255) of each corner, in draw order.
        skinGreys() {
          call.skinGreys();
          return resultBytes();
        },
        texture(t) {
          call.texture(t);
          return resultBytes();
        },
        joints() {
          const at = call.joints();
          return m.HEAPF32.slice(at / 4, at / 4 + call.resultSize() / 4);
        },
        // The GLB of the open file as `zavel export` writes it; the report in `lastReport`.
        exportGlb() {
          this.lastReport = JSON.parse(call.exportGlb());
          return resultBytes();
        },
        // Lists the archive image given as bytes; it stays in the core's files for imageGroup
        // until another image is listed.
        listImage(name, bytes) {
          return inFolder(kImage, name, () => {
            if (kept !== null) removeAll([kept]);
            kept = null;
            put(name, bytes);
            kept = name;
            return JSON.parse(call.image(name));
          });
        },
        // The Bundle of one group of the listed image, as bytes, or { error }.
        imageGroup(name, folder, number) {
          return inFolder(kImage, name, () => {
            const result = JSON.parse(call.imageGroup(name, folder, number));
            if (result.error === undefined) result.bytes = resultBytes();
            return result;
          });
        },
      };
    });
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { openCore };
  } else {
    root.zavelCore = { openCore };
  }
})(typeof self !== 'undefined' ? self : this);
