// The page around the simulated handheld (sim/zorpa_web.cpp): it reads
// zorpa-sim's options from the query, keeps each model's store in the
// browser's IndexedDB, draws the LCD on the canvas, turns clicks and keys
// into the script language's commands, and tells the outcome in
// document.documentElement.dataset.zorpa ("ready", or "error: " and the
// one-line error zorpa-sim would print) for a test or a link.
//
// Its names stay inside one function: emscripten's script, loaded after it
// into the same global scope, has globals of its own (run, abort, FS, ...).
(function () {
'use strict';

// The page's pause, step and speed for the desktop window's acts of those
// names (its keys come from the window's table: keyMap); the window's other
// acts have no place on the page.
const PAGE_ACTS = {
  pause: () => togglePause(),
  step: () => step(false),
  'step-to-wait': () => step(true),
  slower: () => changeSpeed(-1),
  faster: () => changeSpeed(1),
};
// The query's own words, which are not zorpa-sim's options.
const PAGE_WORDS = ['script', 'fresh'];
const UPLOADS = '/uploads';
// The largest file the page reads from the computer into its memory. Any
// smaller one goes to the program, which refuses what zorpa-sim refuses
// with zorpa-sim's words (a saved state over 64 MiB, a copy over 2 MiB); a
// larger one is refused here, before it is read.
const UPLOAD_LIMIT = 256 << 20;

const page = {
  busy: Promise.resolve(), // the commands run one at a time, in order
  keys: [],
  sideStack: 0, // the calls' own stack while a command waits (onSideStack)
};

function $(id) {
  return document.getElementById(id);
}

function tellOutcome(error) {
  const status = $('status');
  if (error) {
    document.documentElement.dataset.zorpa = 'error: ' + error;
    status.textContent = error;
    status.className = 'error';
  } else {
    document.documentElement.dataset.zorpa = 'ready';
    status.textContent = 'Ready.';
    status.className = '';
  }
}

// A call of the program that may switch to the handheld's stack, which
// returns a promise (asyncify).
function callAsync(name, types, args) {
  return Promise.resolve(window.Module.ccall(name, 'number', types, args, { async: true }));
}

function lastError() {
  return window.Module.UTF8ToString(window.Module._zorpaWebError());
}

// zorpa-sim's options from the query: name=value as --name value, a name
// alone (or with an empty value) as the flag --name.
function optionsFromQuery(query) {
  const args = [];
  for (const [name, value] of query) {
    if (PAGE_WORDS.includes(name)) {
      continue;
    }
    args.push('--' + name);
    if (value !== '') {
      args.push(value);
    }
  }
  return args;
}

// The IndexedDB behind /stores, read in (`populate`) or written out.
function syncStores(populate) {
  return new Promise((resolve, reject) => {
    FS.syncfs(populate, (err) => (err ? reject(new Error('IndexedDB: ' + err)) : resolve()));
  });
}

function drawScreen() {
  drawPixels(window.Module._zorpaWebFrame());
}

// Draws the program's 320x240 RGBA pixels at `pointer` (none at 0).
function drawPixels(pointer) {
  if (!pointer) {
    return;
  }
  const bytes = new Uint8ClampedArray(window.Module.HEAPU8.buffer, pointer, 320 * 240 * 4);
  $('lcd').getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes), 320, 240), 0, 0);
  // For whoever times the page (bench/web_bench.js): a frame is drawn.
  document.dispatchEvent(new Event('zorpa-frame'));
}

function showLog() {
  const text = window.Module.UTF8ToString(window.Module._zorpaWebTakeLog());
  if (text) {
    const log = $('log');
    log.textContent += text;
    log.scrollTop = log.scrollHeight;
  }
}

// The store's files, by their paths in the store folder.
function listFiles(dir, prefix, out) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') {
      continue;
    }
    const path = dir + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) {
      listFiles(path, prefix + name + '/', out);
    } else {
      out.push({ path, shown: prefix + name, size: FS.stat(path).size });
    }
  }
  return out;
}

function showFiles() {
  const store = window.Module.UTF8ToString(window.Module._zorpaWebStore());
  const list = $('files');
  list.textContent = '';
  if (!store) {
    return;
  }
  for (const file of listFiles(store, '/', [])) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = file.shown;
    link.title = 'Download ' + file.shown;
    link.addEventListener('click', (event) => {
      event.preventDefault();
      download(FS.readFile(file.path), file.shown.split('/').pop(), 'application/octet-stream');
    });
    item.append(link, ' (' + file.size + ' bytes)');
    list.append(item);
  }
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// After every command: the screen, the log, the files, the store kept.
async function afterCommand(status) {
  drawScreen();
  showLog();
  showFiles();
  await syncStores(false);
  tellOutcome(status === 0 ? '' : lastError());
  return status;
}

// Runs script lines on the handheld, after whatever runs now; `name` names
// them in errors as a script file's name does.
function run(lines, name = 'page') {
  // Busy from the moment it is asked for, so that no one reads the outcome
  // of the command before it.
  document.documentElement.dataset.zorpa = 'busy';
  page.busy = page.busy.then(async () => {
    const status = await callAsync('zorpaWebRun', ['string', 'string', 'number'],
      [lines, name, 1]);
    return afterCommand(status);
  });
  return page.busy;
}

function lightKey(name, on) {
  const button = page.keys[name];
  if (button) {
    button.classList.toggle('lit', on);
  }
}

function press(name) {
  lightKey(name, true);
  return run('press ' + name).finally(() => lightKey(name, false));
}

// The desktop window's host keys as the browser names them, from its key
// table (sim/window/window_keys.cpp, through zorpaWebKeyMap): each the
// browser's name, the modifier it needs ("any", "ctrl" or "shift"), the act
// and, for a press, the handheld key.
function keyMap() {
  const lines = window.Module.UTF8ToString(window.Module._zorpaWebKeyMap()).split('\n');
  return lines.filter(Boolean).map((line) => {
    const [name, modifier, what] = line.split('\t');
    const [act, key] = what.split(' ');
    return { name, modifier, act, key };
  });
}

// The host key of `map` a key going down is, as the window finds it: one
// that needs its modifier held wins over one that needs none.
function hostKeyOf(map, event) {
  let any = null;
  for (const k of map) {
    if (k.name !== event.key) {
      continue;
    }
    if (k.modifier === 'any') {
      any = any || k;
    } else if (k.modifier === 'ctrl' ? event.ctrlKey : event.shiftKey) {
      return k;
    }
  }
  return any;
}

function makeKeypad() {
  const names = window.Module.UTF8ToString(window.Module._zorpaWebKeys()).split('\n').filter(Boolean);
  for (const name of names) {
    const button = document.createElement('button');
    button.textContent = name;
    button.dataset.key = name;
    button.addEventListener('click', () => press(name));
    page.keys[name] = button;
    $('keypad').append(button);
  }
  const map = keyMap();
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) {
      return;
    }
    const host = hostKeyOf(map, event);
    if (!host || event.altKey || event.metaKey) {
      return;
    }
    if (PAGE_ACTS[host.act]) {
      event.preventDefault();
      PAGE_ACTS[host.act]();
    } else if (host.act === 'press' && !event.ctrlKey) {
      event.preventDefault();
      press(host.key);
    }
  });
  // The touchpad's field, x to the right and y upward as the pad counts.
  $('pad').addEventListener('click', (event) => {
    const box = event.currentTarget.getBoundingClientRect();
    const x = Math.round(((event.clientX - box.left) / box.width) * 0x0917);
    const y = Math.round((1 - (event.clientY - box.top) / box.height) * 0x069a);
    run('touch ' + x + ' ' + y + '\nuntouch');
  });
}

// While a command of the page waits at a paced screen (zorpa_web.cpp) the
// program's stack is the one in use, unwound but not free: a call into the
// program meanwhile runs on a stack of its own, allocated once.
const SIDE_STACK_BYTES = 256 << 10;

function onSideStack(call) {
  const M = window.Module;
  const sp = M.stackSave();
  const base = M._emscripten_stack_get_base();
  const end = M._emscripten_stack_get_end();
  M._emscripten_stack_set_limits(page.sideStack + SIDE_STACK_BYTES, page.sideStack);
  M.stackRestore(page.sideStack + SIDE_STACK_BYTES);
  try {
    return call();
  } finally {
    M._emscripten_stack_set_limits(base, end);
    M.stackRestore(sp);
  }
}

// The program's pace as the program keeps it (zorpaWebPace), shown on the
// buttons and the speed's label, and in document.documentElement.dataset.pace
// for a test.
function showPace(text) {
  const json = text || onSideStack(() => window.Module.UTF8ToString(window.Module._zorpaWebPace()));
  const pace = JSON.parse(json);
  document.documentElement.dataset.pace = json;
  $('pause').textContent = pace.paused ? 'Go on' : 'Pause';
  $('step').disabled = !pace.paused;
  $('stepwait').disabled = !pace.paused;
  $('speed').textContent = pace.speed;
  return pace;
}

// Pause and go on, steps and speeds act at once, even while a command runs:
// the program reads them at its next screen.
function togglePause() {
  const paused = showPace().paused;
  onSideStack(() => window.Module._zorpaWebSetPaused(paused ? 0 : 1));
  showPace();
}

function step(untilWait) {
  onSideStack(() => window.Module._zorpaWebStep(untilWait ? 1 : 0));
  showPace();
}

function changeSpeed(by) {
  onSideStack(() => window.Module._zorpaWebChangeSpeed(by));
  showPace();
}

function makePaceControls() {
  page.sideStack = window.Module._malloc(SIDE_STACK_BYTES);
  $('pause').addEventListener('click', () => togglePause());
  $('step').addEventListener('click', () => step(false));
  $('stepwait').addEventListener('click', () => step(true));
  $('slower').addEventListener('click', () => changeSpeed(-1));
  $('faster').addEventListener('click', () => changeSpeed(1));
  showPace();
}

// A file chosen on the computer, in the uploads folder; null (and the error
// told) when it is too large.
async function upload(input) {
  const file = input.files[0];
  input.value = '';
  if (!file) {
    return null;
  }
  document.documentElement.dataset.zorpa = 'busy';
  if (file.size > UPLOAD_LIMIT) {
    tellOutcome('zorpa-sim: ' + file.name + ': ' + file.size + ' bytes, more than the ' +
                UPLOAD_LIMIT + ' bytes the page takes');
    return null;
  }
  const path = UPLOADS + '/' + file.name.replace(/[^A-Za-z0-9._-]/g, '_');
  FS.writeFile(path, new Uint8Array(await file.arrayBuffer()));
  return path;
}

// The page's own failures (the browser's memory, its IndexedDB) told as errors.
function told(promise) {
  return promise.catch((error) => tellOutcome('zorpa-sim: ' + (error.message || error)));
}

function quoted(text) {
  return '"' + text.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
}

function makeControls(query) {
  const choices = $('choices');
  for (const element of choices.elements) {
    if (element.name && query.has(element.name)) {
      element.value = query.get(element.name);
    }
  }
  choices.addEventListener('submit', (event) => {
    event.preventDefault();
    const next = new URLSearchParams();
    for (const element of choices.elements) {
      if (element.name && element.value !== '') {
        next.set(element.name, element.value);
      }
    }
    location.search = next.toString();
  });
  $('launch').addEventListener('click', () => run('launch'));
  $('reset').addEventListener('click', () => run('reset'));
  $('escrst').addEventListener('click', () => run('hold esc\nreset\nrelease esc'));
  $('png').addEventListener('click', () => {
    $('lcd').toBlob((blob) => download(blob, 'zorpa-lcd.png', 'image/png'), 'image/png');
  });
  $('save').addEventListener('click', async () => {
    const path = UPLOADS + '/page.state';
    if ((await run('save-state ' + path)) === 0) {
      download(FS.readFile(path), 'zorpa.state', 'text/plain');
    }
  });
  $('load').addEventListener('change', (event) => {
    told(upload(event.target).then((path) => path && run('load-state ' + quoted(path))));
  });
  $('add').addEventListener('change', (event) => {
    told(upload(event.target).then((path) => path &&
      run('copy ' + quoted(path) + ' ' + quoted('/documents/' + path.split('/').pop()))));
  });
  $('fresh').addEventListener('click', () => {
    if (confirm('Fresh: remove every file of this handheld, kept in this browser?')) {
      open(query, true);
    }
  });
}

// Opens the handheld for the query's options, then runs its script.
function open(query, fresh) {
  document.documentElement.dataset.zorpa = 'busy';
  page.busy = page.busy.then(async () => {
    $('log').textContent = '';
    const args = optionsFromQuery(query).join('\n');
    const status = await callAsync('zorpaWebOpen', ['string', 'number'], [args, fresh ? 1 : 0]);
    if (status !== 0) {
      return afterCommand(status);
    }
    const script = (query.get('script') || '').split(';').join('\n');
    // The query's script runs as zorpa-sim runs one, unpaced.
    const ran = await callAsync('zorpaWebRun', ['string', 'string', 'number'],
      [script, 'script', 0]);
    return afterCommand(ran);
  });
  return page.busy;
}

async function start() {
  const query = new URLSearchParams(location.search);
  FS.mkdir('/stores');
  FS.mkdir(UPLOADS);
  FS.mount(IDBFS, {}, '/stores');
  try {
    await syncStores(true);
  } catch (error) {
    tellOutcome('zorpa-sim: ' + error.message);
    return;
  }
  makeKeypad();
  makeControls(query);
  makePaceControls();
  open(query, query.get('fresh') === '1');
}

// emscripten's module: the page starts once the program is loaded.
window.Module = {
  onRuntimeInitialized: () => {
    start().catch((error) => tellOutcome('zorpa-sim: ' + error.message));
  },
  // Each screen the program shows while a command of the page runs (paced).
  zorpaScreen: (pointer) => {
    drawPixels(pointer);
    showLog();
    showPace(window.Module.UTF8ToString(window.Module._zorpaWebPace()));
  },
  print: (text) => console.log(text),
  printErr: (text) => console.log(text),
};
})();
