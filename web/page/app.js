// The page: files opened through the core (window.ZavelCore, window.zavelCore), drawn by three.js
// (window.THREE) from the corners the core poses each tick, with the viewer's controls around them.
'use strict';
// A block, so that the page's names stay its own.
{
  const THREE = window.THREE;
  const $ = (id) => document.getElementById(id);
  const kTickMilliseconds = 40;  // the viewer's tick
  // The Bundle's set members, for naming loose set files; the sets' shown names come from the core.
  const kSetMembers = ['1.zva', '2.zva', '3.zva', '4.zva'];

  let core = null;
  let model = null;     // what zavelOpen said of the open file, with its name
  let drawn = [];       // one three.js mesh per draw group
  let corners = 0;
  let state = null;     // the core's animation state
  let playing = false;
  let image = null;     // the listed archive image: { name, listing }

  // ---- The scene ----
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  $('view').prepend(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0x303840);
  const camera = new THREE.PerspectiveCamera(45, 1, 100, 1e6);
  scene.add(new THREE.AmbientLight(0xffffff, 0.35));
  const light = new THREE.DirectionalLight(0xffffff, 0.9);
  camera.add(light);
  light.position.set(0.3, 0.5, 1);
  scene.add(camera);
  // The model is drawn turned half about X, as the viewer draws it: model (x, y, z) is world (x, -y, -z).
  const root = new THREE.Group();
  root.rotation.x = Math.PI;
  scene.add(root);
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

  // Frames the posed model: its bounding sphere fills the view.
  function fit() {
    const box = new THREE.Box3();
    for (const mesh of drawn) {
      mesh.geometry.computeBoundingBox();
      box.union(mesh.geometry.boundingBox.clone().applyMatrix4(root.matrixWorld));
    }
    if (box.isEmpty()) return;
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    orbit.target.copy(sphere.center);
    orbit.distance = Math.max(1, sphere.radius) / Math.sin((camera.fov * Math.PI) / 360) * 1.1;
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
    const textures = opened.textures.map((t, i) => {
      if (t.width === 0 || t.height === 0) return null;
      const texture = new THREE.DataTexture(core.texture(i), t.width, t.height, THREE.RGBAFormat);
      texture.colorSpace = THREE.SRGBColorSpace;
      texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
      texture.needsUpdate = true;
      return texture;
    });
    const greys = core.skinGreys();
    for (const group of opened.draw) {
      const n = group.triangles * 3;
      const geometry = new THREE.BufferGeometry();
      geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(n * 3), 3));
      geometry.setAttribute('normal', new THREE.BufferAttribute(new Float32Array(n * 3), 3));
      const texture = group.texture >= 0 ? textures[group.texture] : null;
      if (texture) {
        // The model's texels, in texture coordinates.
        const t = opened.textures[group.texture];
        const uv = new Float32Array(n * 2);
        for (let i = 0; i < n; ++i) {
          uv[2 * i] = texels[2 * (group.first * 3 + i)] / t.width;
          uv[2 * i + 1] = texels[2 * (group.first * 3 + i) + 1] / t.height;
        }
        geometry.setAttribute('uv', new THREE.BufferAttribute(uv, 2));
      }
      // The skin weights display: unlit greys by each vertex's number of influences, given as the
      // screen shows them (three.js works in linear light).
      const colour = new Float32Array(n * 3);
      const grey = new THREE.Color();
      for (let i = 0; i < n; ++i) {
        const g = greys[group.first * 3 + i] / 255;
        colour.fill(grey.setRGB(g, g, g, THREE.SRGBColorSpace).r, 3 * i, 3 * i + 3);
      }
      geometry.setAttribute('color', new THREE.BufferAttribute(colour, 3));
      const lit = new THREE.MeshLambertMaterial({ color: 0xffffff, map: $('textures').checked ? texture : null,
                                                  side: THREE.DoubleSide, alphaTest: texture ? 0.01 : 0,
                                                  wireframe: $('wireframe').checked });
      const weights = new THREE.MeshBasicMaterial({ vertexColors: true, side: THREE.DoubleSide, wireframe: $('wireframe').checked });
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
    bones = lines(new Float32Array(points), 0xffff00);
  }

  function showNormals(pose) {
    if (normals) { root.remove(normals); normals.geometry.dispose(); }
    const length = orbit.distance / 60;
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
      let ticks = Math.floor(owed / kTickMilliseconds);
      owed -= ticks * kTickMilliseconds;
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
  function extension(name) {
    const dot = name.lastIndexOf('.');
    return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  }

  async function openFiles(files) {
    if (!core || files.length === 0) return;
    const list = Array.from(files);
    const modelFile = list.find((f) => extension(f.name) === 'zvm');
    const bundle = list.find((f) => extension(f.name) === 'zvb');
    $('image').hidden = true;
    if (modelFile) {
      // Sets beside a model file: "2.zva" is the member 2.zva; others take the free members in order.
      const sets = [null, null, null, null];
      const rest = [];
      for (const f of list.filter((f) => extension(f.name) === 'zva')) {
        const k = kSetMembers.indexOf(f.name.toLowerCase());
        if (k >= 0 && !sets[k]) sets[k] = f; else rest.push(f);
      }
      for (const f of rest) { const k = sets.indexOf(null); if (k >= 0) sets[k] = f; }
      const setBytes = await Promise.all(sets.map(async (f) => (f ? { name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) } : null)));
      return showModel(modelFile.name, core.openBytes(modelFile.name, new Uint8Array(await modelFile.arrayBuffer()), setBytes));
    }
    if (bundle) return showModel(bundle.name, core.openBytes(bundle.name, new Uint8Array(await bundle.arrayBuffer())));
    const file = list[0];
    if (extension(file.name) === 'zva') {
      clearModel();
      say(`${file.name}: an animation set is not shown on its own; open the Bundle that holds it, or a model file with it`, true);
      draw();
      return false;
    }
    return listImage(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  // An archive image: its groups as `zavel image` lists them, each to open or save.
  function listImage(name, bytes) {
    const listing = core.listImage(name, bytes);
    if (listing.error !== undefined) {
      clearModel();
      say(listing.error, true);
      draw();
      return false;
    }
    image = { name, listing };
    const rows = [];
    for (const folder of listing.folders) {
      for (const group of folder.groups) {
        const members = group.members.filter((m) => m.size > 0).map((m) => `${m.member} ${m.size}`).join(', ');
        rows.push(`<tr><td>${folder.directory} (folder ${folder.folder})</td><td>${group.number}</td><td>${members || '(no member)'}</td>` +
                  (group.dumped ? `<td><button data-open="${folder.folder} ${group.number}">Open</button> <button data-save="${folder.folder} ${group.number} ${group.name}">Save Bundle</button></td>` : '<td></td>') + '</tr>');
      }
    }
    const box = $('image');
    box.innerHTML = `<table><tr><th>folder</th><th>group</th><th>members (bytes)</th><th></th></tr>${rows.join('')}</table>`;
    box.hidden = false;
    say(`${name}: ${rows.length} groups in ${listing.folders.length} model folders`);
    return true;
  }

  function groupBundle(folder, number) {
    const bundle = core.imageGroup(image.name, folder, number);
    if (bundle.error !== undefined) say(bundle.error, true);
    return bundle;
  }

  $('image').addEventListener('click', (e) => {
    const open = e.target.dataset.open, save = e.target.dataset.save;
    if (open) {
      const [folder, number] = open.split(' ').map(Number);
      const bundle = groupBundle(folder, number);
      const group = image.listing.folders.find((f) => f.folder === folder).groups.find((g) => g.number === number);
      if (bundle.error === undefined) showModel(group.name, core.openBytes(group.name, bundle.bytes));
    } else if (save) {
      const [folder, number, name] = save.split(' ');
      const bundle = groupBundle(Number(folder), Number(number));
      if (bundle.error === undefined) download(name.replace('/', '-'), bundle.bytes, 'application/gzip');
    }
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
    for (const mesh of drawn) { mesh.userData.lit.map = $('textures').checked ? mesh.userData.map : null; mesh.userData.lit.needsUpdate = true; }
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
  $('save').addEventListener('click', () => {
    if (!model) return;
    const base = model.name.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
    download(`${base}.glb`, core.exportGlb(), 'model/gltf-binary');
  });

  // A file handed over by the page that holds this one (a gallery's link: no server can serve it).
  window.addEventListener('message', async (e) => {
    const open = e.source === window.parent && e.data ? e.data.zavelOpen : null;
    if (!open || typeof open.name !== 'string' || typeof open.base64 !== 'string') return;
    await window.zavelPage.ready;
    const text = atob(open.base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    showModel(open.name, core.openBytes(open.name, bytes));
  });

  resize();
  draw();
  requestAnimationFrame(frame);

  // What the tests drive: the page as a person uses it, and a few of its insides.
  window.zavelPage = {
    ready: window.zavelCore.openCore(window.ZavelCore).then((c) => {
      core = c;
      window.zavelPage.core = c;
      say('Ready: choose or drop a file.');
    }),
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
    // The share of pixels whose coverage differs between the view (drawn once on a key colour) and
    // a picture on a transparent background (a data: URL of the view's size): a silhouette's match.
    async silhouetteDifference(url) {
      const picture = new Image();
      picture.src = url;
      await picture.decode();
      const w = canvas.width, h = canvas.height;
      const pixels = (source) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const g = c.getContext('2d');
        g.drawImage(source, 0, 0, w, h);
        return g.getImageData(0, 0, w, h).data;
      };
      const background = scene.background;
      scene.background = new THREE.Color(0xff00ff);
      draw();
      const a = pixels(canvas), b = pixels(picture);
      scene.background = background;
      draw();
      const keyed = (p, i) => p[i] > 200 && p[i + 1] < 60 && p[i + 2] > 200;
      let either = 0, differ = 0;
      for (let i = 0; i < a.length; i += 4) {
        const ca = !keyed(a, i), cb = b[i + 3] > 127;
        if (ca || cb) ++either;
        if (ca !== cb) ++differ;
      }
      return { differ, either, share: either === 0 ? 1 : differ / either };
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
