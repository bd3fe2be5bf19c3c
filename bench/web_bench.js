// The web page's figures (docs/benchmarks.md), in Debian's chromium,
// headless, driven by playwright-core from tests/web/node_modules:
//   the sizes of the wasm and of zorpa-rehearsal.html, raw and gzipped;
//   the time from navigation to the page's "ready" (median and worst of 10
//     loads of zorpa-rehearsal.html from file://, each on a fresh store);
//   a key to its drawn frame: from the keydown event the page takes to the
//     canvas drawn with the frame the program shows for it (median and
//     worst of 100 keys);
//   the memory of a session: the wasm's linear memory and the JavaScript
//     heap after the keys.
//   node bench/web_bench.js WEB_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const root = path.resolve(__dirname, '..');
const { launchBrowser } = require(path.join(root, 'tests/web/browser'));
const webDir = path.resolve(process.argv[2] || path.join(root, 'build/web'));

function sizes(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.length, zlib.gzipSync(bytes, { level: 9 }).length];
}

function kib(n) {
  return (n / 1024).toFixed(0) + ' KiB';
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], worst: sorted[sorted.length - 1] };
}

async function ready(page) {
  for (;;) {
    const z = await page.evaluate(() => document.documentElement.dataset.zorpa || '');
    if (z === 'ready' || z.startsWith('error')) {
      if (z !== 'ready') {
        throw new Error(z);
      }
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

async function main() {
  const wasm = sizes(path.join(webDir, 'page/zorpa-web.wasm'));
  const single = sizes(path.join(webDir, 'zorpa-rehearsal.html'));
  console.log(`web: wasm ${kib(wasm[0])} raw, ${kib(wasm[1])} gzipped`);
  console.log(`web: zorpa-rehearsal.html ${kib(single[0])} raw, ${kib(single[1])} gzipped`);

  const browser = await launchBrowser();
  const url = 'file://' + path.join(webDir, 'zorpa-rehearsal.html');
  const loads = [];
  const context = await browser.newContext();
  const page = await context.newPage();
  for (let i = 0; i < 10; ++i) {
    await page.goto(url + '?fresh=1&script=launch');
    await ready(page);
    // The navigation's start to the moment the page said "ready".
    loads.push(await page.evaluate(() => performance.now()));
  }
  const load = stats(loads);
  console.log(`web: time to ready ${load.median.toFixed(0)} ms median, ${load.worst.toFixed(0)} ms worst`);

  const keys = await page.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 100; ++i) {
      const key = i % 2 === 0 ? 'ArrowDown' : 'ArrowUp';
      const drawn = new Promise((resolve) =>
        document.addEventListener('zorpa-frame', resolve, { once: true }));
      const start = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      await drawn;
      times.push(performance.now() - start);
      // The command's end (its store kept) before the next key.
      while (document.documentElement.dataset.zorpa !== 'ready') {
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
    }
    return times;
  });
  const key = stats(keys);
  console.log(`web: key to drawn frame ${key.median.toFixed(2)} ms median, ${key.worst.toFixed(2)} ms worst`);
  const memory = await page.evaluate(() => [Module.HEAPU8.length,
    performance.memory ? performance.memory.usedJSHeapSize : 0]);
  console.log(`web: a session's memory ${kib(memory[0])} of wasm, ${kib(memory[1])} of JavaScript heap`);
  await browser.close();
}

main().catch((error) => {
  console.error('web_bench: ' + (error.message || error));
  process.exit(1);
});
