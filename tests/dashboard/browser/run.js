#!/usr/bin/env node
// Runs the browser suite: node run.js VANTORIX_BINARY [SCREENSHOT_DIR]
// Installs the locked node_modules into this folder when they are missing and
// fails (never skips) when the binary, Chromium or the modules are not there.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const here = __dirname;
function die(msg) { console.error('dashboard browser tests: ' + msg); process.exit(1); }

const bin = process.argv[2];
if (!bin || !fs.existsSync(bin)) die('vantorix binary not found: ' + bin);
const shots = path.resolve(process.argv[3] || path.join(require('os').tmpdir(), 'vantorix-dashboard-screenshots'));
const chromium = process.env.VX_CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(chromium)) die('Chromium not found at ' + chromium + ' (apt-get install chromium)');
if (spawnSync('sqlite3', ['-version']).status !== 0) die('sqlite3 command-line tool not found');

if (!fs.existsSync(path.join(here, 'node_modules', 'playwright-core', 'package.json'))) {
  const npm = spawnSync('npm', ['ci', '--no-audit', '--no-fund'], {
    cwd: here, stdio: 'inherit', env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' },
  });
  if (npm.status !== 0) die('npm ci failed in ' + here);
}

const dir = path.join(here, 'tests');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join(dir, f));
if (!files.length) die('no test files in ' + dir);
fs.mkdirSync(shots, { recursive: true });
const r = spawnSync(process.execPath, ['--test', '--test-concurrency=2', ...files], {
  stdio: 'inherit',
  env: { ...process.env, VX_BIN: path.resolve(bin), VX_SCREENSHOTS: shots, VX_CHROMIUM: chromium },
});
if (r.error) die(String(r.error));
process.exit(r.status === null ? 1 : r.status);
