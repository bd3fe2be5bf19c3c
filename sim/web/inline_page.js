// Makes the two pages from page.html, page.css and page.js (sim/web/CMakeLists.txt):
//   OUT/index.html            the scripts beside it, page/zorpa-web.js loading its .wasm;
//   OUT/zorpa-rehearsal.html  everything inlined, the wasm in the script, for file://.
// Usage: node inline_page.js SOURCE_DIR PAGE_JS SINGLE_JS OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');

const [source, pageJs, singleJs, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node inline_page.js SOURCE_DIR PAGE_JS SINGLE_JS OUT_DIR');
  process.exit(2);
}
const read = (file) => fs.readFileSync(file, 'utf8');
const html = read(path.join(source, 'page.html'));
const css = read(path.join(source, 'page.css'));
const script = read(path.join(source, 'page.js'));

// A script's text inside <script>: "</script" would end it early.
function inlineScript(text) {
  return '<script>\n' + text.replace(/<\/script/gi, '<\\/script') + '\n</script>';
}

// String.replace with a function, so that "$" in the texts stays as it is.
function page(scripts) {
  return html.replace('/*ZORPA-CSS*/', () => css).replace('<!--ZORPA-SCRIPTS-->', () => scripts);
}

const served = page(inlineScript(script) + '\n<script src="page/' + path.basename(pageJs) + '"></script>');
const single = page(inlineScript(script) + '\n' + inlineScript(read(singleJs)));
fs.writeFileSync(path.join(out, 'index.html'), served);
fs.writeFileSync(path.join(out, 'zorpa-rehearsal.html'), single);
