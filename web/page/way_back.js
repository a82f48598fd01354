// The page's way back: an edited glTF imported on a base (as `zavel import` does), what changed
// against the base listed (as `zavel compare` finds it), and the result put into the open image
// (as `zavel patch` does), all by the core (core_session.js); app.js gives the rest (window.zavelPage.app).
'use strict';
// A block, so that the page's names stay its own.
{
  const $ = (id) => document.getElementById(id);
  const app = window.zavelPage.app;
  const kModel = 1;

  // The last import: { name, bytes, base: { name, bytes, group } | null }.
  let imported = null;

  // The name of a download or of a file in the core: the last part of a path.
  const leaf = (name) => name.replace(/^.*\//, '');
  const stem = (name) => leaf(name).replace(/\.[^.]*$/, '');

  function showLines(id, list) {
    const box = $(id);
    box.textContent = list.join('\n');
    box.hidden = list.length === 0;
  }

  // The base the user chose: the open file as it was opened (a Bundle, a model file, or a group of
  // the image), or none.
  function chosenBase() {
    if ($('import-base').value !== 'open') return null;
    const opened = app.opened();
    if (!opened || !opened.source) throw new Error('no open Bundle to import on: open one, or choose no base');
    return { name: leaf(opened.name), bytes: opened.source.bytes, group: opened.source.group };
  }

  async function importChosen() {
    const core = app.core();
    const chosen = Array.from($('import-file').files);
    const gltf = chosen.find((f) => /\.(glb|gltf)$/i.test(f.name));
    if (!gltf) throw new Error('choose an edited .glb, or a .gltf with its files, to import');
    const base = chosenBase();
    const files = await Promise.all(chosen.filter((f) => f !== gltf).map(async (f) => ({ name: f.name, bytes: await app.bytesOf(f) })));
    // The result is named after the glTF, a Bundle unless the base is a model file, never as the base.
    const extension = base && core.fileKind(base.name) === kModel ? '.zvm' : '.zvb';
    let out = stem(gltf.name) + extension;
    if (base && out === base.name) out = `${stem(gltf.name)}-imported${extension}`;
    const options = { newSkeleton: $('import-new-skeleton').checked, quantize: $('import-quantize').checked,
                      strips: $('import-strips').checked, scale: Number($('import-scale').value) || 0 };
    const result = core.importGltf({ name: gltf.name, bytes: await app.bytesOf(gltf) }, out,
                                   base ? { name: base.name, bytes: base.bytes } : null, options, files);
    forget();
    if (result.error !== undefined) {
      app.say(result.error, true);
      return false;
    }
    imported = { name: out, bytes: result.bytes, base };
    showLines('import-notes', [...result.notes, result.summary]);
    const opened = app.showModel(out, core.openBytes(out, result.bytes), { bytes: result.bytes, group: base ? base.group : null });
    $('import-save').disabled = false;
    $('import-save').textContent = extension === '.zvb' ? 'Save Bundle' : 'Save model file';
    if (base) compareWithBase();
    offerPatch();
    return opened;
  }

  // Forgets the last import's result, findings and patch.
  function forget() {
    imported = null;
    $('import-save').disabled = true;
    showLines('import-notes', []);
    $('compare').hidden = true;
    $('compare').innerHTML = '';
    showLines('patch-lines', []);
    $('patch').disabled = true;
    $('patch-grow').hidden = true;
  }

  // ---- Compare ----
  let findings = [];
  function compareWithBase() {
    const result = app.core().compare({ name: imported.base.name, bytes: imported.base.bytes }, { name: imported.name, bytes: imported.bytes });
    const box = $('compare');
    if (result.error !== undefined) {
      findings = [];
      box.textContent = result.error;
    } else {
      findings = result.differences;
      const items = findings.map((d, i) => {
        const item = document.createElement('li');
        item.textContent = d.text;
        item.dataset.finding = String(i);
        item.title = 'mark it in the view';
        return item;
      });
      const head = document.createElement('div');
      head.textContent = result.agree ? `${imported.base.name} and ${imported.name} agree` : `${imported.base.name} against ${imported.name}:`;
      const list = document.createElement('ol');
      list.start = 0;
      list.append(...items);
      box.replaceChildren(head, list);
    }
    box.hidden = false;
  }

  // The lines that mark a finding over the model in the view: a cross at a vertex (where the view
  // poses it) or a joint, a triangle's outline; none for what has no place (a count, a texture).
  function markOf(d) {
    const core = app.core();
    const radius = Math.max(1, core.bounds().radius ?? 1) / 25;
    const cross = ([x, y, z]) => [x - radius, y, z, x + radius, y, z, x, y - radius, z, x, y + radius, z, x, y, z - radius, x, y, z + radius];
    if (d.vertex !== undefined && d.mesh !== undefined) {
      const posed = core.posed(d.mesh, 0);
      if (3 * d.vertex + 2 < posed.length) return cross([0, 1, 2].map((k) => posed[3 * d.vertex + k]));
    }
    if (d.corners !== undefined) {
      const [a, b, c] = d.corners;
      return [...a, ...b, ...b, ...c, ...c, ...a];
    }
    if (d.bone !== undefined) {
      const joints = core.joints();
      const count = joints.length / 4;
      if (d.bone < count) return cross([0, 1, 2].map((k) => joints[3 * d.bone + k]));
    }
    return null;
  }

  $('compare').addEventListener('click', (e) => {
    const item = e.target.closest('li[data-finding]');
    if (!item) return;
    for (const other of $('compare').querySelectorAll('li.chosen')) other.classList.remove('chosen');
    item.classList.add('chosen');
    const points = markOf(findings[Number(item.dataset.finding)]);
    app.mark(points ? new Float32Array(points) : null);
  });

  // ---- Patch ----
  // With an image listed and an import on one of its groups, the result can go into that group.
  function offerPatch() {
    $('patch').disabled = !(imported && imported.base && imported.base.group && app.image());
  }

  async function patch(grow) {
    const image = app.image();
    if (!imported || !imported.base || !image) return false;
    const file = image.file;
    const extension = /\.[^.]*$/.exec(file.name)?.[0] ?? '';
    const out = `${stem(file.name)}-patched${extension}`;
    app.say(`Patching ${file.name}...`);
    const bytes = await app.bytesOf(file);
    const result = app.core().patch({ name: file.name, bytes }, [{ group: imported.base.group, name: imported.name, bytes: imported.bytes }],
                                    { grow }, out);
    $('patch-grow').hidden = true;
    if (result.error !== undefined) {
      // A member that does not fit: --grow would make room.
      $('patch-grow').hidden = !result.grow;
      app.say(result.error, true);
      return false;
    }
    showLines('patch-lines', result.lines);
    app.download(out, result.bytes, 'application/octet-stream');
    app.say(`${imported.base.group} patched into ${file.name}, saved as ${out}`);
    return true;
  }

  // ---- Controls ----
  $('import').addEventListener('click', () => app.attempt(importChosen));
  $('import-save').addEventListener('click', () => app.attempt(() => {
    if (!imported) return false;
    app.download(leaf(imported.name), imported.bytes, 'application/gzip');
    app.say(`${imported.name} saved`);
    return true;
  }));
  $('patch').addEventListener('click', () => app.attempt(() => patch(false)));
  $('patch-grow').addEventListener('click', () => app.attempt(() => patch(true)));
  // Another file opened: the import's findings and notes were of what is no longer shown.
  $('file').addEventListener('change', forget);
  $('image').addEventListener('click', (e) => { if (e.target.dataset.open) forget(); });
  // An image listed after the import may take it.
  new MutationObserver(offerPatch).observe($('image'), { attributes: true, childList: true });
}
