// The part of three.js the page draws with, bundled by esbuild into one classic script (a page
// opened from disk may import no module): window.THREE. Named, so that the bundle leaves out the rest.
import {
  AmbientLight, Box3, BufferAttribute, BufferGeometry, Color, DataTexture, DirectionalLight, DoubleSide, Group,
  LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshLambertMaterial, PerspectiveCamera, RGBAFormat,
  Raycaster, RepeatWrapping, SRGBColorSpace, Scene, Sphere, Vector2, Vector3, WebGLRenderer,
} from 'three';

window.THREE = {
  AmbientLight, Box3, BufferAttribute, BufferGeometry, Color, DataTexture, DirectionalLight, DoubleSide, Group,
  LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshLambertMaterial, PerspectiveCamera, RGBAFormat,
  Raycaster, RepeatWrapping, SRGBColorSpace, Scene, Sphere, Vector2, Vector3, WebGLRenderer,
};
