// The web page in a real browser: Debian's chromium, headless, driven by
// playwright-core (which downloads no browser), against zorpa-sim itself.
//
//   node tests/web/page_test.js WEB_DIR ZORPA_SIM
//
// WEB_DIR is `make web`'s build/web. Every case opens zorpa-rehearsal.html
// from file://; each frame compared is the canvas's backing store against
// zorpa-sim's --screenshot of the same commands, pixel for pixel. Prints one
// line a case and exits 1 when any fails.
'use strict';
const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { launchBrowser } = require('./browser');

const [webDir, zorpaSim] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!zorpaSim) {
  console.error('usage: node tests/web/page_test.js WEB_DIR ZORPA_SIM');
  process.exit(2);
}
const rehearsal = 'file://' + path.join(webDir, 'zorpa-rehearsal.html');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorpa-web-test-'));

// zorpa-sim on a script in `dir` (named `name` there, as the page names its
// own); returns its status and standard error.
function sim(dir, args, lines, name = 'script') {
  fs.writeFileSync(path.join(dir, name), lines.join('\n') + '\n');
  const run = spawnSync(zorpaSim, [...args, '--headless', name], { cwd: dir,
    encoding: 'utf8' });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.trim() };
}

// The RGBA pixels of a PNG file, decoded by the browser.
async function pngPixels(browser, file) {
  const blank = await browser.newPage();
  const data = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  const pixels = await blank.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return [image.width, image.height, Array.from(context.getImageData(0, 0, image.width,
      image.height).data)];
  }, data);
  await blank.close();
  return pixels;
}

async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('lcd');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return [canvas.width, canvas.height, Array.from(data)];
  });
}

// Waits until the page has told its outcome; returns it. Polled with plain
// evaluations: playwright's waitForFunction evaluates a string, which the
// page's Content-Security-Policy refuses.
async function outcome(page) {
  for (const end = Date.now() + 60000; Date.now() < end;) {
    const z = await page.evaluate(() => document.documentElement.dataset.zorpa || '');
    if (z === 'ready' || z.startsWith('error')) {
      return z;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('the page told no outcome within a minute');
}

async function openPage(context, query) {
  const page = await context.newPage();
  page.errors = [];
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(rehearsal + '?' + new URLSearchParams(query).toString());
  return page;
}

// The canvas equals zorpa-sim's screenshot after `lines` with `args`, and
// the page's summary and narrated log equal zorpa-sim's --summary and --trace.
async function expectSameScreen(browser, page, args, lines, { log = true } = {}) {
  const dir = fs.mkdtempSync(path.join(work, 'sim-'));
  const run = sim(dir, [...args, '--screenshot', 'end.png', '--summary', 'end.json', '--trace'],
    lines);
  assert.strictEqual(run.status, 0, run.stderr);
  const summary = await page.evaluate(() => Module.UTF8ToString(Module._zorpaWebSummary()));
  assert.strictEqual(summary + '\n', fs.readFileSync(path.join(dir, 'end.json'), 'utf8'));
  if (log) {
    assert.strictEqual(await page.textContent('#log'), run.stdout, 'the narrated log');
  }
  const [w, h, want] = await pngPixels(browser, path.join(dir, 'end.png'));
  const [cw, ch, got] = await canvasPixels(page);
  assert.deepStrictEqual([cw, ch], [w, h]);
  assert.deepStrictEqual([320, 240], [w, h]);
  let differ = 0;
  for (let i = 0; i < want.length; ++i) {
    differ += want[i] !== got[i] ? 1 : 0;
  }
  assert.strictEqual(differ, 0, differ + ' bytes of the canvas differ from zorpa-sim\'s screen');
}

// The query's options as zorpa-sim's arguments.
function simArgs(options) {
  return Object.entries(options).flatMap(([name, value]) => ['--' + name, value]);
}

const search = ['install /documents/ndless/startup/zorpa.tns', 'power-on'];
const MODELS = [{ model: 'colour', freeze: '204', errors: '186' },
  { model: 'grey', freeze: '102', errors: '93' }];

const cases = [];
function test(name, body) {
  cases.push({ name, body });
}

for (const m of MODELS) {
  // The cases given by a script in the query alone.
  const scripted = [
    ['launch', {}, ['launch']],
    ['touch', { keypad: 'touchpad' }, ['launch', 'touch 1200 900', 'untouch', 'press down']],
    ['a search with a freeze model', { 'freeze-at': m.freeze }, [...search, 'reset', 'reset']],
    // Several starts in one session: each must find the program's globals
    // as linked, as a freshly loaded program does.
    ['several starts', {}, ['launch', 'press up', 'press plus', 'press var', 'press esc', 'launch',
      'press down', 'press minus', 'press esc', 'reset', 'launch', 'press shift', 'press enter',
      'launch']],
    ['a search with an error model', { 'errors-at': m.errors, 'freeze-at': m.freeze }, search],
  ];
  for (const [name, extra, lines] of scripted) {
    test(`${m.model}: ${name} draws zorpa-sim's screen`, async (browser, context) => {
      const options = { model: m.model, ...extra };
      const page = await openPage(context, { ...options, fresh: '1', script: lines.join(';') });
      assert.strictEqual(await outcome(page), 'ready');
      await expectSameScreen(browser, page, simArgs(options), lines);
      return page;
    });
  }
  test(`${m.model}: keys typed on the keyboard draw zorpa-sim's screen`, async (browser, context) => {
    const page = await openPage(context, { model: m.model, fresh: '1', script: 'launch' });
    assert.strictEqual(await outcome(page), 'ready');
    for (const key of ['ArrowDown', 'ArrowDown', '+', 'Enter']) {
      await page.keyboard.press(key);
      assert.strictEqual(await outcome(page), 'ready');
    }
    await expectSameScreen(browser, page, ['--model', m.model],
      ['launch', 'press down', 'press down', 'press plus', 'press enter']);
    return page;
  });
  test(`${m.model}: keys clicked on the keypad draw zorpa-sim's screen`, async (browser, context) => {
    const page = await openPage(context, { model: m.model, fresh: '1', script: 'launch' });
    assert.strictEqual(await outcome(page), 'ready');
    for (const key of ['down', 'plus', 'plus']) {
      await page.click(`#keypad button[data-key="${key}"]`);
      assert.strictEqual(await outcome(page), 'ready');
    }
    await expectSameScreen(browser, page, ['--model', m.model],
      ['launch', 'press down', 'press plus', 'press plus']);
    return page;
  });
}

// The program linked into the page runs many times in one instance: each
// start must find its globals as linked (the data the native engine restores
// before every start), or a second handheld of another model would start
// with what the first one's program kept (its model, its touchpad).
test('a second handheld in the same page starts afresh', async (browser, context) => {
  const page = await openPage(context, { model: 'grey', keypad: 'clickpad', fresh: '1',
    script: 'launch;press down;press plus;power-on;launch' });
  assert.strictEqual(await outcome(page), 'ready');
  const call = (name, types, args) => page.evaluate(([n, t, a]) =>
    Module.ccall(n, 'number', t, a, { async: true }), [name, types, args]);
  assert.strictEqual(await call('zorpaWebOpen', ['string', 'number'], ['--model\ncolour', 1]), 0);
  assert.strictEqual(await call('zorpaWebRun', ['string', 'string'], ['launch\npress up', 'x']), 0);
  const [summary, frame] = await page.evaluate(() => {
    const pointer = Module._zorpaWebFrame();
    return [Module.UTF8ToString(Module._zorpaWebSummary()),
      Array.from(Module.HEAPU8.subarray(pointer, pointer + 320 * 240 * 4))];
  });
  const dir = fs.mkdtempSync(path.join(work, 'sim-'));
  const run = sim(dir, ['--model', 'colour', '--screenshot', 'end.png', '--summary', 'end.json'],
    ['launch', 'press up']);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(summary + '\n', fs.readFileSync(path.join(dir, 'end.json'), 'utf8'));
  const [, , want] = await pngPixels(browser, path.join(dir, 'end.png'));
  assert.ok(want.every((v, i) => v === frame[i]), 'the second handheld\'s screen differs');
  return page;
});

test('a reload keeps the store', async (browser, context) => {
  const page = await openPage(context, { model: 'grey', fresh: '1', script: search[0] });
  assert.strictEqual(await outcome(page), 'ready');
  await page.goto(rehearsal + '?model=grey');
  assert.strictEqual(await outcome(page), 'ready');
  const files = await page.textContent('#files');
  assert.match(files, /zorpa\.tns/, 'the files panel after the reload: ' + files);
  // The other model's store is a handheld of its own.
  await page.goto(rehearsal + '?model=colour&fresh=1');
  assert.strictEqual(await outcome(page), 'ready');
  assert.doesNotMatch(await page.textContent('#files'), /zorpa\.tns/);
  return page;
});

test('a state saved in the page ends the same in zorpa-sim', async (browser, context) => {
  const page = await openPage(context, { model: 'grey', 'freeze-at': '102', fresh: '1',
    script: search.join(';') });
  assert.strictEqual(await outcome(page), 'ready');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const dir = fs.mkdtempSync(path.join(work, 'state-'));
  const state = path.join(dir, 'page.state');
  await download.saveAs(state);
  await page.keyboard.press('Enter');
  assert.strictEqual(await outcome(page), 'ready');
  await expectSameScreen(browser, page, ['--model', 'grey', '--freeze-at', '102'],
    ['load-state ' + state, 'press enter'], { log: false });
  return page;
});

test('a state saved by zorpa-sim ends the same in the page', async (browser, context) => {
  const dir = fs.mkdtempSync(path.join(work, 'state-'));
  const args = ['--model', 'colour', '--freeze-at', '204'];
  const saved = sim(dir, args, [...search, 'save-state sim.state']);
  assert.strictEqual(saved.status, 0, saved.stderr);
  const page = await openPage(context, { model: 'colour', 'freeze-at': '204', fresh: '1' });
  assert.strictEqual(await outcome(page), 'ready');
  await page.setInputFiles('#load', path.join(dir, 'sim.state'));
  assert.strictEqual(await outcome(page), 'ready');
  await page.click('#reset');
  assert.strictEqual(await outcome(page), 'ready');
  await expectSameScreen(browser, page, args, [...search, 'reset'], { log: false });
  return page;
});

test('a bad query gets zorpa-sim\'s error', async (browser, context) => {
  for (const [query, args] of [[{ model: 'purple' }, ['--model', 'purple']],
    [{ 'freeze-at': '12x' }, ['--freeze-at', '12x']], [{ bogus: '1' }, ['--bogus', '1']],
    [{ 'errors-at': '186', 'error-kind': 'carry' }, ['--errors-at', '186', '--error-kind', 'carry']]]) {
    const page = await openPage(context, query);
    const want = sim(work, args, []);
    assert.strictEqual(want.status, 2);
    assert.strictEqual(await outcome(page), 'error: ' + want.stderr);
    await page.close();
  }
  const page = await openPage(context, { script: 'launch;press nokey' });
  assert.strictEqual(await outcome(page), 'error: ' + sim(work, [], ['launch', 'press nokey']).stderr);
  return page;
});

// An upload refused as zorpa-sim refuses the same file at the page's path.
async function expectRefusedUpload(context, name, bytes) {
  const dir = fs.mkdtempSync(path.join(work, 'upload-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  const page = await openPage(context, { fresh: '1' });
  assert.strictEqual(await outcome(page), 'ready');
  await page.setInputFiles('#load', file);
  const told = await outcome(page);
  const want = sim(dir, [], [`load-state ${name}`], 'page').stderr.split(name).join('/uploads/' + name);
  assert.strictEqual(told, 'error: ' + want);
  return page;
}

test('a damaged state gets zorpa-sim\'s error', async (browser, context) =>
  expectRefusedUpload(context, 'damaged.state', 'zorpa-state 2\nlaunch\ncopy /x 99 00\n'));

test('a huge upload gets zorpa-sim\'s error', async (browser, context) =>
  expectRefusedUpload(context, 'huge.state', Buffer.alloc((64 << 20) + 1, 0x20)));

test('index.html works from a web server', async (browser, context) => {
  const server = http.createServer((req, res) => {
    const file = path.join(webDir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(webDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    const type = file.endsWith('.wasm') ? 'application/wasm'
      : file.endsWith('.js') ? 'text/javascript' : 'text/html';
    res.writeHead(200, { 'Content-Type': type }).end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const page = await context.newPage();
    page.errors = [];
    page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html?script=launch&fresh=1`);
    assert.strictEqual(await outcome(page), 'ready');
    await expectSameScreen(browser, page, [], ['launch']);
    return page;
  } finally {
    server.close();
  }
});

async function main() {
  const browser = await launchBrowser();
  let failed = 0;
  try {
    for (const c of cases) {
      // A context of its own (a fresh profile: its own IndexedDB) for each case.
      const context = await browser.newContext({ acceptDownloads: true });
      try {
        const page = await c.body(browser, context);
        // No console errors, in any case.
        assert.deepStrictEqual(page ? page.errors : [], [], 'console errors: ' +
          (page ? page.errors.join(' | ') : ''));
        console.log('ok   ' + c.name);
      } catch (error) {
        failed += 1;
        console.log('FAIL ' + c.name + ': ' + (error.message || String(error)));
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${cases.length - failed} of ${cases.length} cases passed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
