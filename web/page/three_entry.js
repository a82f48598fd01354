// The part of three.js the page draws with, bundled by esbuild into one classic script (a page
// opened from disk may import no module): window.THREE.
import * as THREE from 'three';

window.THREE = THREE;
