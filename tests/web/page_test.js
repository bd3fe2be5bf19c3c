// The web page in a real browser: Debian's chromium, headless, driven by
// playwright-core (which downloads no browser), against zorpa-sim itself.
//
//   node tests/web/page_test.js WEB_DIR ZORPA_SIM [TEXT]
//
// WEB_DIR is `make web`'s build/web. Every case opens zorpa-rehearsal.html
// from file://; each frame compared is the canvas's backing store against
// zorpa-sim's --screenshot of the same commands, pixel for pixel. Prints one
// line a case and exits 1 when any fails. With TEXT, runs only the cases
// whose names hold it.
'use strict';
const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { launchBrowser } = require('./browser');

const [webDir, zorpaSim] = process.argv.slice(2, 4).map((p) => p && path.resolve(p));
// Only the cases whose names hold this text, when given.
const only = process.argv[4];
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

// The page's pace as the program told it last: paused, held at the screen
// shown, the speed, its frame cap, and the screens and frames shown so far.
async function paceOf(page) {
  return JSON.parse(await page.evaluate(() => document.documentElement.dataset.pace));
}

// Polls the pace until `want` holds of it; returns it.
async function paceWhen(page, want, what) {
  for (const end = Date.now() + 60000; Date.now() < end;) {
    const pace = await paceOf(page);
    if (want(pace)) {
      return pace;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('the pace never came to ' + what);
}

function pauseFor(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

test('pause holds a search, a step shows one more screen, going on ends as unpaced',
  async (browser, context) => {
    const page = await openPage(context, { model: 'colour', 'freeze-at': '204', fresh: '1',
      script: search[0] });
    assert.strictEqual(await outcome(page), 'ready');
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press('F8');
    }
    assert.strictEqual((await paceOf(page)).speed, '1/32x');
    assert.strictEqual(await page.textContent('#speed'), '1/32x');
    await page.click('#reset');
    await page.keyboard.press('F6');
    assert.strictEqual(await page.textContent('#pause'), 'Go on');
    const held = await paceWhen(page, (p) => p.held, 'held');
    const canvas = await canvasPixels(page);
    await pauseFor(1500); // longer than a frame at 1/32x
    assert.deepStrictEqual(await paceOf(page), held, 'the pace moved while paused');
    assert.ok((await canvasPixels(page))[2].every((v, i) => v === canvas[2][i]),
      'the canvas changed while paused');
    assert.strictEqual(await page.evaluate(() => document.documentElement.dataset.zorpa), 'busy');
    await page.keyboard.press('F7');
    const stepped = await paceWhen(page, (p) => p.held && p.screens > held.screens, 'a step');
    await pauseFor(1500);
    assert.deepStrictEqual(await paceOf(page), stepped);
    assert.strictEqual(stepped.screens, held.screens + 1, 'a step shows one screen');
    for (let i = 0; i < 5; ++i) {
      await page.keyboard.press('F9');
    }
    assert.strictEqual((await paceOf(page)).speed, 'fastest');
    await page.click('#pause');
    assert.strictEqual(await outcome(page), 'ready');
    await expectSameScreen(browser, page, ['--freeze-at', '204'], [search[0], 'reset']);
    return page;
  });

test('Ctrl+F7 runs a paused handheld until the program waits', async (browser, context) => {
  const page = await openPage(context, { model: 'grey', fresh: '1', script: 'launch' });
  assert.strictEqual(await outcome(page), 'ready');
  await page.click('#pause');
  await page.keyboard.press('ArrowDown');
  await paceWhen(page, (p) => p.held, 'held');
  await page.keyboard.press('Control+F7');
  assert.strictEqual(await outcome(page), 'ready');
  assert.strictEqual((await paceOf(page)).paused, true);
  await expectSameScreen(browser, page, ['--model', 'grey'], ['launch', 'press down']);
  return page;
});

test('a slower speed shows fewer frames a second', async (browser, context) => {
  const page = await openPage(context, { model: 'colour', fresh: '1', script: search[0] });
  assert.strictEqual(await outcome(page), 'ready');
  const speeds = [];
  for (const key of ['F8', 'F8', 'F8', 'F8', 'F8', 'F9', 'F9', 'F9', 'F9', 'F9', 'F9']) {
    await page.keyboard.press(key);
    const pace = await paceOf(page);
    speeds.push(pace.speed + '@' + pace.frameCap);
  }
  assert.deepStrictEqual(speeds, ['1/2x@15', '1/4x@7.5', '1/8x@3.75', '1/32x@0.9375',
    '1/32x@0.9375', '1/8x@3.75', '1/4x@7.5', '1/2x@15', '1x@30', 'fastest@0', 'fastest@0']);
  // At 1/32x a frame comes about once a second of the page's clock
  // (loosely: a loaded machine only shows fewer); at fastest the rest of
  // the search's frames come at once.
  for (let i = 0; i < 5; ++i) {
    await page.keyboard.press('F8');
  }
  assert.strictEqual((await paceOf(page)).speed, '1/32x');
  await page.click('#reset');
  await pauseFor(2000);
  const slow = (await paceOf(page)).frames;
  assert.ok(slow <= 3, slow + ' frames in 2 s at 1/32x');
  assert.strictEqual(await page.evaluate(() => document.documentElement.dataset.zorpa), 'busy');
  for (let i = 0; i < 5; ++i) {
    await page.click('#faster');
  }
  assert.strictEqual(await page.textContent('#speed'), 'fastest');
  assert.strictEqual(await outcome(page), 'ready');
  const all = (await paceOf(page)).frames;
  assert.ok(all >= slow + 10, all + ' frames in the whole search');
  await expectSameScreen(browser, page, [], [search[0], 'reset']);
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
  let ran = 0;
  try {
    for (const c of cases.filter((c) => !only || c.name.includes(only))) {
      // A context of its own (a fresh profile: its own IndexedDB) for each case.
      const context = await browser.newContext({ acceptDownloads: true });
      ran += 1;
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
  console.log(`${ran - failed} of ${ran} cases passed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
