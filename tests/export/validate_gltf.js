// Validates one glTF or GLB file with the Khronos glTF-Validator and prints its report as JSON.
// Exit status: 0 when the report has no errors and no warnings, 1 when it has, 2 when the file
// cannot be read or the validator is missing (NODE_PATH must name the folder that holds it).
'use strict';
const fs = require('fs');
const nodePath = require('path');
let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  console.error('validate_gltf: the gltf-validator package is not installed (scripts/install-deps.sh installs it)');
  process.exit(2);
}
const path = process.argv[2];
let bytes;
try {
  bytes = new Uint8Array(fs.readFileSync(path));
} catch (e) {
  console.error(`validate_gltf: ${path}: ${e.message}`);
  process.exit(2);
}
// A .gltf's buffers and images are files beside it, named by relative URIs.
const externalResourceFunction = (uri) => new Promise((resolve, reject) => {
  fs.readFile(nodePath.join(nodePath.dirname(path), decodeURIComponent(uri)), (error, data) => {
    if (error) reject(error.toString()); else resolve(new Uint8Array(data));
  });
});
validator.validateBytes(bytes, {uri: path, maxIssues: 0, externalResourceFunction}).then((report) => {
  console.log(JSON.stringify(report, null, 1));
  process.exit(report.issues.numErrors > 0 || report.issues.numWarnings > 0 ? 1 : 0);
}, (error) => {
  console.error(`validate_gltf: ${path}: ${error}`);
  process.exit(2);
});
