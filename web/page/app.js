// The page: files opened through the core (window.ZavelCore, window.zavelCore), drawn by three.js
// (window.THREE) from the corners the core poses each tick, with the viewer's controls around them.
'use strict';
// A block, so that the page's names stay its own.
{
  const THREE = window.THREE;
  const $ = (id) => document.getElementById(id);

  let core = null;
  let facts = null;     // what the core says once: the tick, the sets' names and members, file kinds, the look
  let model = null;     // what zavelOpen said of the open file, with its name
  let drawn = [];       // one three.js mesh per draw group
  let corners = 0;
  let state = null;     // the core's animation state
  let playing = false;
  let image = null;     // the listed archive image: { file, listing }
  let reader = null;    // the image reader's worker (image_reader.js)

  // ---- The scene ----
  // Drawn as the viewer's draw passes draw: in the order of the model (no sorting), blended by
  // alpha, back faces culled, textures filtered linearly, lit per corner by the head light.
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.sortObjects = false;
  $('view').prepend(renderer.domElement);
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(45, 1, 100, 1e6);
  scene.add(camera);
  // The model is drawn turned half about X, as the viewer draws it: model (x, y, z) is world (x, -y, -z).
  const root = new THREE.Group();
  root.rotation.x = Math.PI;
  scene.add(root);

  // The passes' light, in the camera's space: the head light shines along the view, so a corner's
  // colour is the ambient plus the posed normal's z there (the normal as posed, not made unit),
  // clamped, times the texel; the skin weights display shows its grey unlit. The colours go to
  // the screen as they are, as the passes' do (no colour space between).
  const kVertexShader = `
    uniform float ambient;
    uniform bool skin;
    attribute float grey;
    varying vec3 light;
    varying vec2 texel;
    void main() {
      vec3 n = normalMatrix * normal;
      light = skin ? vec3(grey) : vec3(clamp(ambient + max(n.z, 0.0), 0.0, 1.0));
      texel = uv;
      gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    }`;
  const kFragmentShader = `
    uniform sampler2D map;
    uniform bool textured;
    varying vec3 light;
    varying vec2 texel;
    void main() {
      gl_FragColor = vec4(light, 1.0) * (textured ? texture2D(map, texel) : vec4(1.0));
    }`;
  function passMaterial(map, skin) {
    return new THREE.ShaderMaterial({
      uniforms: { ambient: { value: facts.look.ambient }, skin: { value: skin }, map: { value: map },
                  textured: { value: map !== null && $('textures').checked && !skin } },
      vertexShader: kVertexShader, fragmentShader: kFragmentShader,
      side: THREE.BackSide,  // the passes cull back faces, front faces clockwise after the half turn
      blending: THREE.CustomBlending, blendSrc: THREE.SrcAlphaFactor, blendDst: THREE.OneMinusSrcAlphaFactor,
      wireframe: $('wireframe').checked,
    });
  }

  // The ground grid at Y = 0, white and unlit, and the passes' clear grey, as the core gives them.
  let grid = null;
  function lookFromCore() {
    const g = facts.look.clearGrey;
    scene.background = new THREE.Color().setRGB(g, g, g, THREE.SRGBColorSpace);
    const { gridExtent: extent, gridSpacing: spacing, gridLines: count } = facts.look;
    const points = [];
    for (let i = 0; i < count; ++i) {
      const at = -extent + spacing * i;
      points.push(at, 0, -extent, at, 0, extent, -extent, 0, at, extent, 0, at);
    }
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(points), 3));
    grid = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: 0xffffff }));
    grid.frustumCulled = false;
    scene.add(grid);
  }
  const orbit = { yaw: 0, pitch: 0, distance: 60000, target: new THREE.Vector3() };
  let bones = null;
  let normals = null;

  function placeCamera() {
    const c = Math.cos(orbit.pitch);
    camera.position.set(orbit.target.x + orbit.distance * c * Math.sin(orbit.yaw),
                        orbit.target.y + orbit.distance * Math.sin(orbit.pitch),
                        orbit.target.z + orbit.distance * c * Math.cos(orbit.yaw));
    camera.lookAt(orbit.target);
    camera.near = orbit.distance / 1000;
    camera.far = orbit.distance * 100;
    camera.updateProjectionMatrix();
  }

  function resize() {
    const view = $('view');
    const w = Math.max(1, view.clientWidth), h = Math.max(1, view.clientHeight);
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
  }
  window.addEventListener('resize', () => { resize(); draw(); });

  function draw() {
    placeCamera();
    renderer.render(scene, camera);
  }

  // Frames the posed model as the viewer's fit does: the session's bounding sphere (a point kept
  // as a small sphere) just fits both fields of view.
  function fit() {
    const bounds = model ? core.bounds() : {};
    if (bounds.radius === undefined) return;
    const radius = Math.max(1, bounds.radius);
    const half = (camera.fov * Math.PI) / 360;
    const halfAcross = Math.atan(Math.tan(half) * camera.aspect);
    orbit.target.set(...bounds.centre);
    orbit.distance = Math.max(radius / Math.sin(half), radius / Math.sin(halfAcross));
    draw();
  }

  // ---- Status ----
  function say(text, error) {
    $('status').textContent = text;
    $('status').className = error ? 'error' : '';
  }
  function showTick() {
    $('tick').textContent = state && state.plays ? `tick ${state.ticks}, frame ${state.frameCounter} of ${state.frameCount}` : '';
  }

  // ---- The model ----
  function clearModel() {
    for (const mesh of drawn) {
      root.remove(mesh);
      mesh.geometry.dispose();
      if (mesh.userData.map) mesh.userData.map.dispose();
      mesh.userData.lit.dispose();
      mesh.userData.weights.dispose();
    }
    drawn = [];
    for (const lines of [bones, normals]) if (lines) { root.remove(lines); lines.geometry.dispose(); }
    bones = normals = null;
    model = null;
    state = null;
    corners = 0;
    $('save').disabled = true;
    $('pick').hidden = true;
  }

  function buildModel(opened) {
    const texels = core.drawTexels();
    const greys = core.skinGreys();
    for (const group of opened.draw) {
      const n = group.triangles * 3;
      const geometry = new THREE.BufferGeometry();
      geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(n * 3), 3));
      geometry.setAttribute('normal', new THREE.BufferAttribute(new Float32Array(n * 3), 3));
      // The model's texels, in texture coordinates, when the core says the group is textured.
      const uv = new Float32Array(n * 2);
      let texture = null;
      if (group.textured) {
        const t = opened.textures[group.texture];
        for (let i = 0; i < n; ++i) {
          uv[2 * i] = texels[2 * (group.first * 3 + i)] / t.width;
          uv[2 * i + 1] = texels[2 * (group.first * 3 + i) + 1] / t.height;
        }
        texture = new THREE.DataTexture(core.texture(group.texture), t.width, t.height, THREE.RGBAFormat);
        texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
        texture.magFilter = texture.minFilter = THREE.LinearFilter;
        texture.needsUpdate = true;
      }
      geometry.setAttribute('uv', new THREE.BufferAttribute(uv, 2));
      // The skin weights display's grey of each corner.
      const grey = new Float32Array(n);
      for (let i = 0; i < n; ++i) grey[i] = greys[group.first * 3 + i] / 255;
      geometry.setAttribute('grey', new THREE.BufferAttribute(grey, 1));
      const lit = passMaterial(texture, false);
      const weights = passMaterial(null, true);
      const mesh = new THREE.Mesh(geometry, $('skinning').checked ? weights : lit);
      mesh.userData = { first: group.first, map: texture, lit, weights };
      mesh.frustumCulled = false;
      root.add(mesh);
      drawn.push(mesh);
    }
    corners = opened.draw.reduce((sum, g) => sum + g.triangles * 3, 0);
  }

  // The core's last pose into the meshes (and the bones and normals when shown).
  function upload() {
    const pose = core.drawPose(corners);
    for (const mesh of drawn) {
      const position = mesh.geometry.attributes.position;
      const normal = mesh.geometry.attributes.normal;
      const base = mesh.userData.first * 3;
      for (let i = 0; i < position.count; ++i) {
        const at = (base + i) * 6;
        position.array[3 * i] = pose[at];
        position.array[3 * i + 1] = pose[at + 1];
        position.array[3 * i + 2] = pose[at + 2];
        normal.array[3 * i] = pose[at + 3];
        normal.array[3 * i + 1] = pose[at + 4];
        normal.array[3 * i + 2] = pose[at + 5];
      }
      position.needsUpdate = true;
      normal.needsUpdate = true;
      mesh.geometry.computeBoundingSphere();
    }
    if ($('bones').checked) showBones();
    if ($('normals').checked) showNormals(pose);
  }

  function lines(points, color) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(points, 3));
    const object = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color, depthTest: false }));
    object.frustumCulled = false;
    object.renderOrder = 1;
    root.add(object);
    return object;
  }

  function showBones() {
    if (bones) { root.remove(bones); bones.geometry.dispose(); }
    const joints = core.joints();
    const count = joints.length / 4;
    const points = [];
    for (let b = 0; b < count; ++b) {
      const parent = joints[3 * count + b];
      if (parent === b || parent >= count) continue;
      points.push(joints[3 * b], joints[3 * b + 1], joints[3 * b + 2], joints[3 * parent], joints[3 * parent + 1], joints[3 * parent + 2]);
    }
    bones = lines(new Float32Array(points), 0xff0000);  // the passes' red
  }

  function showNormals(pose) {
    if (normals) { root.remove(normals); normals.geometry.dispose(); }
    const length = facts.look.normalLength;
    const points = new Float32Array(corners * 6);
    for (let i = 0; i < corners; ++i) {
      for (let c = 0; c < 3; ++c) {
        points[6 * i + c] = pose[6 * i + c];
        points[6 * i + 3 + c] = pose[6 * i + c] + pose[6 * i + 3 + c] * length;
      }
    }
    normals = lines(points, 0x00ffff);
  }

  function showModel(name, opened) {
    clearModel();
    if (opened.error !== undefined) {
      say(opened.error, true);
      draw();
      return false;
    }
    model = Object.assign({ name }, opened);
    state = opened.state;
    buildModel(opened);
    fillSets();
    upload();
    root.updateMatrixWorld(true);
    fit();
    say(opened.status + (opened.cut ? ` (${opened.cut})` : ''));
    $('save').disabled = false;
    $('drop').hidden = true;
    showTick();
    return true;
  }

  // ---- Animation ----
  function fillSets() {
    const set = $('set');
    set.innerHTML = '';
    set.add(new Option(model.bindPose, '-1'));
    for (const s of model.sets) {
      if (!s.present) continue;
      const option = new Option(s.name, String(s.set));
      // A set the viewer does not offer is shown, unchosen, with why.
      option.disabled = !s.offered;
      if (!s.offered) option.title = s.reason;
      set.add(option);
    }
    fillAnimations();
  }

  function fillAnimations() {
    const animation = $('animation');
    animation.innerHTML = '';
    const chosen = model ? model.sets.find((s) => String(s.set) === $('set').value) : null;
    for (let a = 0; chosen && a < chosen.animations; ++a) animation.add(new Option(`animation ${a}`, String(a)));
    animation.disabled = !chosen;
  }

  function choose() {
    if (!model) return;
    const result = core.choose(Number($('set').value), Number($('animation').value || 0));
    if (result.error !== undefined) { say(result.error, true); return; }
    state = result;
    upload();
    showTick();
    draw();
  }

  function tick() {
    state = core.tick();
    upload();
    showTick();
  }

  let last = 0;
  let owed = 0;
  function frame(now) {
    if (playing && model) {
      owed += (now - (last || now)) * Number($('speed').value);
      let ticks = Math.floor(owed / facts.tickMilliseconds);
      owed -= ticks * facts.tickMilliseconds;
      // A slow machine skips to the tick it owes rather than falls behind.
      if (ticks > 0) {
        if (ticks > 1) {
          state = core.replay(state.ticks + ticks);
          upload();
          showTick();
        } else {
          tick();
        }
        draw();
      }
    }
    last = now;
    requestAnimationFrame(frame);
  }

  // ---- Picking ----
  const raycaster = new THREE.Raycaster();
  function pickAt(clientX, clientY) {
    if (!model) return null;
    const rect = renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(pointer, camera);
    const hits = raycaster.intersectObjects(drawn, false);
    const pick = $('pick');
    if (hits.length === 0) { pick.hidden = true; return null; }
    const text = core.triangleInfo(hits[0].object.userData.first + hits[0].faceIndex);
    pick.textContent = `Triangle info\n${text}`;
    pick.hidden = false;
    return text;
  }

  // ---- Orbit, zoom ----
  const pointers = new Map();
  const canvas = renderer.domElement;
  canvas.addEventListener('pointerdown', (e) => { pointers.set(e.pointerId, { x: e.clientX, y: e.clientY }); canvas.setPointerCapture(e.pointerId); });
  canvas.addEventListener('pointerup', (e) => pointers.delete(e.pointerId));
  canvas.addEventListener('pointercancel', (e) => pointers.delete(e.pointerId));
  canvas.addEventListener('pointermove', (e) => {
    const was = pointers.get(e.pointerId);
    if (!was) { pickAt(e.clientX, e.clientY); return; }
    if (pointers.size === 1) {
      orbit.yaw -= (e.clientX - was.x) * 0.01;
      orbit.pitch = Math.max(-1.5, Math.min(1.5, orbit.pitch + (e.clientY - was.y) * 0.01));
    } else if (pointers.size === 2) {
      // Two fingers: the view comes nearer as they spread, by the ratio of their spans.
      const [, other] = [...pointers].find(([id]) => id !== e.pointerId);
      const before = Math.hypot(was.x - other.x, was.y - other.y);
      const after = Math.hypot(e.clientX - other.x, e.clientY - other.y);
      if (before > 0 && after > 0) orbit.distance *= before / after;
    }
    pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    draw();
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    orbit.distance *= Math.exp(e.deltaY * 0.001);
    draw();
  }, { passive: false });

  // ---- Files ----
  // Kinds as the core numbers them (input/input_file.h).
  const kModel = 1, kSet = 2, kBundle = 3;

  // What the page opens, in one line, with the extensions the core knows the kinds by.
  function opensWhat() {
    const ext = (kind) => facts.kinds.filter((k) => k.kind === kind).map((k) => k.extension.toLowerCase()).join(', ');
    return `Bundles (${ext(kBundle)}), model files (${ext(kModel)}) with their animation sets (${ext(kSet)}), and archive images`;
  }

  // Runs one action of the user's; whatever it throws (a file the browser cannot read, memory)
  // shows as one line in the status, so that no failure leaves the status as it was.
  async function attempt(work) {
    try {
      return await work();
    } catch (e) {
      say(e instanceof FileError ? e.message : `failed: ${e && e.message ? e.message : e}`, true);
      return false;
    }
  }
  class FileError extends Error {}

  // A file's bytes, or a FileError naming it: a file too large for the browser, or one that went
  // away or changed since it was chosen.
  async function bytesOf(file) {
    try {
      return new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      throw new FileError(`${file.name}: cannot read it in this browser (${file.size} bytes): ${e && e.message ? e.message : e}`);
    }
  }

  function openFiles(files) {
    if (!core || files.length === 0) return Promise.resolve(false);
    return attempt(() => openChosen(Array.from(files)));
  }

  async function openChosen(list) {
    const kindOf = (f) => core.fileKind(f.name);
    const modelFile = list.find((f) => kindOf(f) === kModel);
    const bundle = list.find((f) => kindOf(f) === kBundle);
    $('image').hidden = true;
    if (modelFile) {
      // Sets beside a model file: "2.zva" is the member 2.zva; others take the free members in order.
      const members = facts.sets.map((s) => s.member);
      const sets = [null, null, null, null];
      const rest = [];
      for (const f of list.filter((f) => kindOf(f) === kSet)) {
        const k = members.indexOf(f.name.toLowerCase());
        if (k >= 0 && !sets[k]) sets[k] = f; else rest.push(f);
      }
      for (const f of rest) { const k = sets.indexOf(null); if (k >= 0) sets[k] = f; }
      const setBytes = await Promise.all(sets.map(async (f) => (f ? { name: f.name, bytes: await bytesOf(f) } : null)));
      return showModel(modelFile.name, core.openBytes(modelFile.name, await bytesOf(modelFile), setBytes));
    }
    if (bundle) return showModel(bundle.name, core.openBytes(bundle.name, await bytesOf(bundle)));
    const file = list[0];
    if (kindOf(file) === kSet) return refuse(`${file.name}: an animation set is not shown on its own; open the Bundle that holds it, or a model file with it`);
    return listImage(file);
  }

  // Work of the image reader: the status says what is being done and how far it is, with Cancel,
  // while the page stays usable; a cancelled or failed request shows its line.
  async function inReader(what, request) {
    say(`${what}...`);
    $('cancel').hidden = false;
    try {
      const result = await request();
      if (result.cancelled) say(`${what}: cancelled`, true);
      return result;
    } finally {
      $('cancel').hidden = true;
    }
  }

  // Clears the view and shows why.
  function refuse(line) {
    clearModel();
    say(line, true);
    draw();
    return false;
  }

  // An archive image: its groups as `zavel image` lists them, named as the dump names them, each to
  // open or save.
  async function listImage(file) {
    const name = file.name;
    image = null;
    const listing = await inReader(`Reading ${name}`, () => reader.list(file));
    if (listing.cancelled) return false;
    if (listing.error !== undefined) {
      // Too short for an image's tables, or tables of nonsense: most likely a file of another kind.
      if (listing.notImage) return refuse(`${name} is not a file this page opens: it opens ${opensWhat()} (as an image: ${listing.error.replace(`${name}: `, '')})`);
      return refuse(listing.error);
    }
    image = { file, listing };
    const rows = [];
    for (const folder of listing.folders) {
      for (const group of folder.groups) {
        const members = group.members.filter((m) => m.size > 0).map((m) => `${m.member} ${m.size}`).join(', ');
        const at = `${folder.folder} ${group.number}`;
        rows.push(`<tr><td>${group.name}</td><td>${members || '(no member)'}</td>` +
                  (group.dumped ? `<td><button data-open="${at}">Open</button> <button data-save="${at}" title="save as ${group.file}">Save Bundle</button></td>` : '<td></td>') + '</tr>');
      }
    }
    const box = $('image');
    box.innerHTML = `<table><tr><th>group</th><th>members (bytes)</th><th></th></tr>${rows.join('')}</table>`;
    box.hidden = false;
    say(`${name}: ${rows.length} groups in ${listing.folders.length} model folders`);
    return true;
  }

  function listedGroup(at) {
    const [folder, number] = at.split(' ').map(Number);
    return { folder, group: image.listing.folders.find((f) => f.folder === folder).groups.find((g) => g.number === number) };
  }

  // One group's Bundle, or null with the core's line shown.
  async function groupBundle(folder, group) {
    const bundle = await inReader(`Reading ${group.name}`, () => reader.group(image.file, folder, group.number));
    if (bundle.cancelled) return null;
    if (bundle.error === undefined) return bundle.bytes;
    say(bundle.error, true);
    return null;
  }

  async function openGroup(at) {
    const { folder, group } = listedGroup(at);
    const bytes = await groupBundle(folder, group);
    return bytes !== null && showModel(group.name, core.openBytes(group.name, bytes));
  }

  async function saveGroup(at) {
    const { folder, group } = listedGroup(at);
    const bytes = await groupBundle(folder, group);
    if (bytes === null) return false;
    download(group.file, bytes, 'application/gzip');
    say(`${group.name} saved as ${group.file}`);
    return true;
  }

  $('image').addEventListener('click', (e) => {
    const { open, save } = e.target.dataset;
    if (open) attempt(() => openGroup(open));
    else if (save) attempt(() => saveGroup(save));
  });

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // ---- Controls ----
  $('cancel').addEventListener('click', () => reader.cancel());
  $('file').addEventListener('change', (e) => openFiles(e.target.files));
  const view = $('view');
  view.addEventListener('dragover', (e) => e.preventDefault());
  view.addEventListener('drop', (e) => { e.preventDefault(); openFiles(e.dataTransfer.files); });
  $('set').addEventListener('change', () => { fillAnimations(); choose(); });
  $('animation').addEventListener('change', choose);
  $('play').addEventListener('click', () => {
    playing = !playing;
    $('play').textContent = playing ? 'Pause' : 'Play';
    owed = 0;
  });
  $('step').addEventListener('click', () => { if (model) { tick(); draw(); } });
  $('fit').addEventListener('click', fit);
  $('textures').addEventListener('change', () => {
    for (const mesh of drawn) mesh.userData.lit.uniforms.textured.value = mesh.userData.map !== null && $('textures').checked;
    draw();
  });
  $('wireframe').addEventListener('change', () => {
    for (const mesh of drawn) mesh.userData.lit.wireframe = mesh.userData.weights.wireframe = $('wireframe').checked;
    draw();
  });
  $('skinning').addEventListener('change', () => {
    for (const mesh of drawn) mesh.material = $('skinning').checked ? mesh.userData.weights : mesh.userData.lit;
    draw();
  });
  $('bones').addEventListener('change', () => {
    if ($('bones').checked && model) showBones(); else if (bones) { root.remove(bones); bones.geometry.dispose(); bones = null; }
    draw();
  });
  $('normals').addEventListener('change', () => {
    if ($('normals').checked && model) showNormals(core.drawPose(corners)); else if (normals) { root.remove(normals); normals.geometry.dispose(); normals = null; }
    draw();
  });
  $('save').addEventListener('click', () => attempt(() => {
    if (!model) return false;
    const base = model.name.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
    const glb = core.exportGlb();
    download(`${base}.glb`, glb, 'model/gltf-binary');
    return true;
  }));

  // A file handed over by the page that holds this one (a gallery's link: no server can serve it).
  window.addEventListener('message', async (e) => {
    const open = e.source === window.parent && e.data ? e.data.zavelOpen : null;
    if (!open || typeof open.name !== 'string' || typeof open.base64 !== 'string') return;
    await window.zavelPage.ready;
    attempt(() => {
      const text = atob(open.base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      return showModel(open.name, core.openBytes(open.name, bytes));
    });
  });

  resize();
  draw();
  requestAnimationFrame(frame);

  // The RGBA pixels of a picture or canvas at the view's size.
  function pixelsOf(source) {
    const c = document.createElement('canvas');
    c.width = canvas.width;
    c.height = canvas.height;
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0, c.width, c.height);
    return g.getImageData(0, 0, c.width, c.height).data;
  }

  // What the tests drive: the page as a person uses it, and a few of its insides.
  window.zavelPage = {
    ready: window.zavelCore.openCore(window.ZavelCore).then((c) => {
      core = c;
      facts = core.facts();
      reader = window.zavelImageReader.start(document.getElementById('zavel-core').textContent,
                                             (part) => say(`${$('status').textContent.replace(/ \d+ %$/, '')} ${Math.round(part * 100)} %`));
      lookFromCore();
      $('drop').firstChild.textContent = `Drop ${opensWhat()} here, or choose them above.`;
      draw();
      window.zavelPage.core = c;
      say('Ready: choose or drop a file.');
    }, (e) => say(`The page's core did not start: ${e && e.message ? e.message : e}`, true)),
    openFiles,
    // The pose after `ticks` ticks of the chosen animation, drawn.
    setTick(ticks) {
      state = core.replay(ticks);
      upload();
      showTick();
      draw();
      return state;
    },
    choose(set, animation) {
      $('set').value = String(set);
      fillAnimations();
      $('animation').value = String(animation);
      choose();
    },
    view(yaw, pitch, distance, target) {
      Object.assign(orbit, { yaw, pitch, distance });
      orbit.target.set(target[0], target[1], target[2]);
      draw();
    },
    pickAt,
    draw,
    // One group's Bundle of the listed image, read as Open reads it (for the benchmark).
    imageGroup: (folder, number) => reader.group(image.file, folder, number),
    // The view's pixels drawn once on a key colour (magenta) without the grid, for telling the
    // model from what is not the model.
    keyedPixels() {
      const background = scene.background;
      scene.background = new THREE.Color(0xff00ff);
      grid.visible = false;
      draw();
      const pixels = pixelsOf(canvas);
      scene.background = background;
      grid.visible = true;
      draw();
      return pixels;
    },
    // The view against a picture on a transparent background (a data: URL of the view's size):
    // the share of pixels whose coverage differs (a silhouette's match), and of the pixels inside
    // both (not on an edge of either), those whose colour differs by more than `tolerance` in a
    // channel.
    async pictureDifference(url, tolerance) {
      const picture = new Image();
      picture.src = url;
      await picture.decode();
      const w = canvas.width, h = canvas.height;
      const a = window.zavelPage.keyedPixels(), b = pixelsOf(picture);
      const keyed = (p, i) => p[i] > 200 && p[i + 1] < 60 && p[i + 2] > 200;
      const opaque = (j) => !keyed(a, j) && b[j + 3] === 255;
      let either = 0, differ = 0, inside = 0, off = 0;
      for (let i = 0; i < a.length; i += 4) {
        const ca = !keyed(a, i), cb = b[i + 3] > 127;
        if (ca || cb) ++either;
        if (ca !== cb) ++differ;
        const x = (i / 4) % w, y = Math.floor(i / 4 / w);
        if (x === 0 || y === 0 || x === w - 1 || y === h - 1) continue;
        if (![i, i - 4, i + 4, i - 4 * w, i + 4 * w].every(opaque)) continue;
        ++inside;
        if (Math.max(...[0, 1, 2].map((c) => Math.abs(a[i + c] - b[i + c]))) > tolerance) ++off;
      }
      return { differ, either, share: either === 0 ? 1 : differ / either, inside, off, colourShare: inside === 0 ? 1 : off / inside };
    },
    size: () => [canvas.width, canvas.height],
    distance: () => orbit.distance,
    // For the benchmark: one tick, its pose put into the meshes, not drawn; and waiting until what
    // was drawn is on the screen.
    tick,
    finish() {
      const gl = renderer.getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    },
  };
}
