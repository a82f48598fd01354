// The part of three.js the page draws with, bundled by esbuild into one classic script (a page
// opened from disk may import no module): window.THREE. Named, so that the bundle leaves out the rest.
import {
  BackSide, BufferAttribute, BufferGeometry, Color, CustomBlending, DataTexture, Group, LineBasicMaterial, LineSegments,
  LinearFilter, Mesh, OneMinusSrcAlphaFactor, PerspectiveCamera, RGBAFormat, Raycaster, RepeatWrapping, SRGBColorSpace,
  Scene, ShaderMaterial, SrcAlphaFactor, Vector2, Vector3, WebGLRenderer,
} from 'three';

window.THREE = {
  BackSide, BufferAttribute, BufferGeometry, Color, CustomBlending, DataTexture, Group, LineBasicMaterial, LineSegments,
  LinearFilter, Mesh, OneMinusSrcAlphaFactor, PerspectiveCamera, RGBAFormat, Raycaster, RepeatWrapping, SRGBColorSpace,
  Scene, ShaderMaterial, SrcAlphaFactor, Vector2, Vector3, WebGLRenderer,
};
