// Debian's chromium, headless, for the web page's tests and figures:
// playwright-core given the browser on PATH (it downloads none), with the
// flags that keep it from reaching out (its background connections are
// refused on machines with no network) and a fresh profile of its own.
// Chromium's sandbox is refused to root, so as root it runs without it.
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

function browserOnPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) {
        return file;
      }
    }
  }
  throw new Error('no chromium on PATH (scripts/install-deps installs it)');
}

function launchBrowser() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  return chromium.launch({ executablePath: browserOnPath(), headless: true, args });
}

module.exports = { launchBrowser };
