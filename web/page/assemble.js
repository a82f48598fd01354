// Makes the page one HTML file, as a page opened from disk must be (it may load no other file):
// the template with each script put in place of its marker.
//   node assemble.js OUT.html TEMPLATE.html THREE.js CORE.js SESSION.js READER.js APP.js
'use strict';
const fs = require('node:fs');

const [out, template, ...scripts] = process.argv.slice(2);
if (scripts.length !== 5) {
  console.error('usage: node assemble.js OUT.html TEMPLATE.html THREE.js CORE.js SESSION.js READER.js APP.js');
  process.exit(2);
}
let page = fs.readFileSync(template, 'utf8');
['THREE', 'CORE', 'SESSION', 'READER', 'APP'].forEach((marker, i) => {
  // A script's text may not close its own element.
  const text = fs.readFileSync(scripts[i], 'utf8').replace(/<\/script/gi, '<\\/script');
  const at = page.indexOf(`/*${marker}*/`);
  if (at < 0) throw new Error(`${template}: no /*${marker}*/`);
  page = page.slice(0, at) + text + page.slice(at + marker.length + 4);
});
// Whole or not at all.
fs.writeFileSync(`${out}.part`, page);
fs.renameSync(`${out}.part`, out);
