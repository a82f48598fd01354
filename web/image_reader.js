// Archive images read in a Worker, so that an image of any size is never copied whole and the tab
// never waits on it. The worker runs a core of its own (the same script) over the user's File,
// mounted where the core reads it by slices (FileReaderSync, emscripten's worker file system): a
// listing costs about the image's tables, a group its entries. Reads report how far into the image
// they are, as the listing's progress; cancelling ends the worker, and the next request starts one.
//
// One script, two sides: in the page it gives window.zavelImageReader.start(); in the worker, made
// from a blob: URL holding the core's script and this one (a page opened from disk may load no
// other file; the page's Content-Security-Policy allows `worker-src blob:`), it answers requests.
(function (root) {
  'use strict';
  const kFolder = '/image';
  const kBlock = 1 << 20;

  // The page's side: start(coreText, onProgress) gives { list(file), group(file, folder, number),
  // cancel() }, each request a promise of the core's JSON ({ error } on a failure, { cancelled }
  // when cancelled); a group's JSON carries its Bundle as `bytes`.
  function start(coreText, onProgress) {
    const ownText = document.getElementById('zavel-image-reader').textContent;
    const url = URL.createObjectURL(new Blob([coreText, '\n;\n', ownText], { type: 'text/javascript' }));
    let worker = null;
    let next = 0;
    const waiting = new Map();
    function endAll(result) {
      for (const resolve of waiting.values()) resolve(result);
      waiting.clear();
    }
    function ask(message) {
      if (worker === null) {
        worker = new Worker(url);
        worker.onmessage = (e) => {
          if (e.data.progress !== undefined) {
            onProgress(e.data.progress);
            return;
          }
          const resolve = waiting.get(e.data.id);
          waiting.delete(e.data.id);
          if (resolve) resolve(e.data.result);
        };
        worker.onerror = (e) => {
          e.preventDefault();
          worker.terminate();
          worker = null;
          endAll({ error: `${message.file.name}: the image reader stopped: ${e.message || 'no reason given'}` });
        };
      }
      const id = next++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        worker.postMessage({ id, ...message });
      });
    }
    return {
      list: (file) => ask({ op: 'list', file }),
      group: (file, folder, number) => ask({ op: 'group', file, folder, number }),
      cancel() {
        if (worker !== null) worker.terminate();
        worker = null;
        endAll({ cancelled: true });
      },
    };
  }

  // The worker's side.
  function serve() {
    let m = null;
    let mounted = null;  // the File mounted in kFolder
    let lastProgress = 0;
    const ready = root.ZavelCore().then((module) => {
      m = module;
      m.FS.mkdir(kFolder);
      // Reads of the image: each says how far into it it is, a few times a second at most, and
      // small ones are served from one block of kBlock bytes read at once. A listing reads a
      // byte or a few of every entry, in order: one FileReaderSync call each cost minutes on an
      // image of 800 MB, where a block holds the next few dozen.
      const ops = m.FS.filesystems.WORKERFS.stream_ops;
      const read = ops.read;
      const reader = new FileReaderSync();
      let block = null;  // { node, start, bytes }
      ops.read = function (stream, buffer, offset, length, position) {
        const node = stream.node;
        const now = Date.now();
        if (now - lastProgress > 100) {
          lastProgress = now;
          root.postMessage({ progress: Math.min(1, position / Math.max(1, node.size)) });
        }
        if (position >= node.size) return 0;
        if (length >= kBlock) return read.call(this, stream, buffer, offset, length, position);
        const start = position - (position % kBlock);
        if (block === null || block.node !== node || block.start !== start) {
          block = null;
          block = { node, start, bytes: new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(start, start + kBlock))) };
        }
        // Up to the block's end: the C library reads on for the rest.
        const part = block.bytes.subarray(position - start, Math.min(block.bytes.length, position - start + length));
        buffer.set(part, offset);
        return part.length;
      };
      return {
        image: m.cwrap('zavelImage', 'string', ['string']),
        imageGroup: m.cwrap('zavelImageGroup', 'string', ['string', 'number', 'number']),
        resultData: m.cwrap('resultData', 'number', []),
        resultSize: m.cwrap('resultSize', 'number', []),
      };
    });
    function mount(file) {
      if (mounted === file) return;
      if (mounted !== null) {
        m.FS.chdir('/');
        m.FS.unmount(kFolder);
      }
      mounted = null;
      m.FS.mount(m.FS.filesystems.WORKERFS, { files: [file] }, kFolder);
      mounted = file;
      m.FS.chdir(kFolder);
    }
    root.onmessage = async (e) => {
      const { id, op, file } = e.data;
      let result;
      const transfer = [];
      try {
        const call = await ready;
        mount(file);
        if (op === 'list') {
          result = JSON.parse(call.image(file.name));
        } else {
          result = JSON.parse(call.imageGroup(file.name, e.data.folder, e.data.number));
          if (result.error === undefined) {
            const at = call.resultData();
            result.bytes = m.HEAPU8.slice(at, at + call.resultSize());
            transfer.push(result.bytes.buffer);
          }
        }
      } catch (err) {
        // The file went away or changed, or memory ran out: said as the core says its failures.
        result = { error: `${file.name}: cannot read it: ${err && err.message ? err.message : err}` };
      }
      root.postMessage({ id, result }, transfer);
    };
  }

  if (typeof document === 'undefined' && typeof root.importScripts === 'function') {
    serve();
  } else {
    root.zavelImageReader = { start };
  }
})(self);
