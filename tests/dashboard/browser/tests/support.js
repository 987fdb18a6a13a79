// Shared fixtures of the browser tests: the real dashboard server on a free
// loopback port over a database in a temporary folder, rows seeded with the
// sqlite3 tool, and Chromium pages that record what they request and run.
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const net = require('net');
const http = require('http');
const { spawn, execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const BIN = process.env.VX_BIN;
const CHROMIUM = process.env.VX_CHROMIUM || '/usr/bin/chromium';
const SHOTS = process.env.VX_SCREENSHOTS || path.join(os.tmpdir(), 'vantorix-dashboard-screenshots');
if (!BIN) throw new Error('VX_BIN is not set: run the suite through run.js');

const RULES = 'vantorix-kx-0.1.0';

// A stored report that the strict reader accepts, so exports work from it.
function reportJson(url, timestamp) {
  return JSON.stringify({
    tool: 'vantorix', version: '0.2.0', url, timestamp,
    tech: { method: 'zephrine-tech-12', url, score: 83, passed: 10, max_score: 12, load_time: 0.25,
      checks: { https: { pass: true, detail: 'Found' } } },
    content: { method: 'zephrine-content-1', word_count: 640, headings: { h1: ['Documentation'] }, total_headings: 1,
      avg_sentence_length: 14.5, keyword_density: {}, keyword_placement: {}, images_total: 0, images_with_alt: 0,
      content_score: 71, issues: [] },
    geo: { method: 'geo-readiness-2026-09', score: 58, ai_bots_access_known: true, ai_bots_blocked: [], has_llms_txt: false,
      json_ld_valid: false, malformed_json_ld: 0, schema_types: [], relevant_schema_types: [], visible_words: 640, notes: [] },
    pages_crawled: 1, broken_links: [], avg_content_score: 71, page_results: [],
  });
}

function q(v) {
  if (v === null || v === undefined) return 'NULL';
  if (typeof v === 'number') return String(v);
  return "'" + String(v).replace(/'/g, "''") + "'";
}

function sql(db, text) {
  return execFileSync('sqlite3', ['-batch', db], { input: text + '\n', encoding: 'utf8' });
}

function vx(db, ...args) {
  return execFileSync(BIN, ['--db', db, ...args], { encoding: 'utf8', env: { ...process.env, PATH: process.env.PATH } });
}

// Rows written the way the program writes them; ids come back from SQLite.
function addSite(db, { name, origin, important = [], created_at = '2026-12-01T08:00:00Z' }) {
  return Number(sql(db, `INSERT INTO sites (name, origin, important_json, created_at) VALUES (${q(name)}, ${q(origin)}, ${q(JSON.stringify(important))}, ${q(created_at)}); SELECT last_insert_rowid();`).trim());
}

function addSnapshot(db, siteId, { created_at, tech = 80, content = 70, geo = 60, rule_version = RULES, report, pages = [] }) {
  const url = (sql(db, `SELECT origin FROM sites WHERE id=${siteId};`).trim()) || 'https://exemple.fr';
  let text = `INSERT INTO snapshots (site_id, rule_version, created_at, tech_score, content_score, geo_score, report_json) VALUES (${siteId}, ${q(rule_version)}, ${q(created_at)}, ${tech}, ${content}, ${geo}, ${q(report === undefined ? reportJson(url, created_at) : report)});\n`;
  for (const p of pages) {
    text += `INSERT INTO page_obs (snapshot_id, url, status, title, h1, word_count, content_score, claims_json) VALUES ((SELECT max(id) FROM snapshots), ${q(p.url)}, ${p.status ?? 200}, ${q(p.title ?? '')}, ${q(p.h1 ?? '')}, ${p.word_count ?? 0}, ${p.content_score ?? 0}, ${q(JSON.stringify(p.claims ?? []))});\n`;
  }
  text += 'SELECT max(id) FROM snapshots;';
  return Number(sql(db, text).trim());
}

function addMission(db, { site_id, snapshot_id = null, status = 'open', title, body_md, expected = { url: '' }, created_at = '2026-12-02T10:00:00Z', verified_at = null, verify_result = null }) {
  const expected_json = typeof expected === 'string' ? expected : JSON.stringify(expected);
  return Number(sql(db, `INSERT INTO missions (site_id, snapshot_id, status, title, body_md, expected_json, created_at, verified_at, verify_result) VALUES (${site_id}, ${q(snapshot_id)}, ${q(status)}, ${q(title)}, ${q(body_md)}, ${q(expected_json)}, ${q(created_at)}, ${q(verified_at)}, ${q(verify_result)}); SELECT last_insert_rowid();`).trim());
}

// A port that was free a moment ago, below the system's range of ephemeral
// ports: the program binds it only later, and in the meantime a client
// socket of another test (some open thousands) could take any port of that
// range as its source port. The search starts at a place of this process's
// own, so that suites running side by side try different ports.
function ephemeralLow() {
  try { return Number(fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]) || 32768; }
  catch { return 32768; }
}
let nextPortTry = 0;
function tryPort(port) {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });
}
async function freePort() {
  const first = 10000;
  let low = ephemeralLow();
  if (low <= first + 1000) low = 65536;  // an unusual range: any port will do
  const span = low - first;
  const start = (process.pid * 7919) % span;
  for (let i = 0; i < span; ++i) {
    const port = first + (start + nextPortTry++) % span;
    if (await tryPort(port)) return port;
  }
  throw new Error('no free port');
}

// Plain request to the dashboard from Node, bypassing the browser.
function request(port, { method = 'GET', path: p = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers: { host: `127.0.0.1:${port}`, ...headers } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// The temporary folders and the servers of this test file's process: when it
// ends, however its tests went, the servers still running are killed and the
// folders removed.
const madeDirs = [];
const running = new Set();
function cleanUp() {
  for (const proc of running) proc.kill('SIGKILL');
  running.clear();
  for (const dir of madeDirs.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
}
process.on('exit', cleanUp);
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15]]) {
  process.once(signal, () => { cleanUp(); process.exit(128 + number); });
}

function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-dash-'));
  madeDirs.push(dir);
  return dir;
}

// A database path in a fresh temporary folder; the server creates the file.
function newDatabase(dir = tempDir()) {
  return { dir, db: path.join(dir, 'vantorix.db') };
}

// Starts `vantorix serve` with a stub xdg-open first on PATH that only
// records its arguments.
async function startDashboard({ dir, db } = newDatabase()) {
  const stubs = path.join(dir, 'stub-bin');
  const opened = path.join(dir, 'xdg-open.log');
  fs.mkdirSync(stubs, { recursive: true });
  fs.writeFileSync(path.join(stubs, 'xdg-open'), '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$VX_XDG_LOG"\nexit 0\n', { mode: 0o755 });
  let lastError = '';
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const proc = spawn(BIN, ['--db', db, 'serve', '--port', String(port)], {
      env: { ...process.env, PATH: stubs + ':' + process.env.PATH, VX_XDG_LOG: opened, BROWSER: '' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    proc.stdout.on('data', (c) => { out += c; });
    proc.stderr.on('data', (c) => { out += c; });
    let exited = false;
    running.add(proc);
    const done = new Promise((resolve) => proc.once('exit', () => { exited = true; running.delete(proc); resolve(); }));
    const deadline = Date.now() + 15000;
    while (!exited && Date.now() < deadline) {
      try {
        const r = await request(port, { path: '/api/home' });
        if (r.status === 200) {
          return {
            port, db, dir, base: `http://127.0.0.1:${port}`,
            output: () => out,
            opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
            async stop() { if (!exited) { proc.kill('SIGTERM'); await done; } },
          };
        }
      } catch (_) { /* not listening yet */ }
      await new Promise((r) => setTimeout(r, 50));
    }
    if (!exited) { proc.kill('SIGKILL'); await done; }
    lastError = out;
  }
  throw new Error('dashboard did not start: ' + lastError);
}

// A page server on a second loopback address, another origin than the
// dashboard's: answers every request with the HTML `pageFor(url)` returns.
async function startOtherOrigin(pageFor) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(pageFor(req.url));
  });
  await new Promise((r) => server.listen(0, '127.0.0.2', r));
  return { base: `http://127.0.0.2:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

async function launch(extraArgs = []) {
  // No name resolves except those mapped here: nothing can leave the machine.
  const rules = [...extraArgs.filter((a) => a.startsWith('MAP ')), 'MAP * ~NOTFOUND', 'EXCLUDE 127.0.0.1', 'EXCLUDE 127.0.0.2'].join(', ');
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', `--host-resolver-rules=${rules}`, ...extraArgs.filter((a) => !a.startsWith('MAP '))],
  });
}

// A page on the dashboard that records every request, console error, page
// error, dialog and blocked script, and exposes __hit for payloads to call.
async function openPage(browser, server, { width = 1280, height = 800, mocks } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const page = await context.newPage();
  const seen = { requests: [], errors: [], dialogs: [], hits: [] };
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + e.sample));
  });
  await page.exposeFunction('__hit', (tag) => { seen.hits.push(String(tag)); });
  page.on('request', (r) => seen.requests.push({ method: r.method(), url: r.url(), body: r.postData(), headers: r.headers() }));
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push('console: ' + m.text()); });
  page.on('pageerror', (e) => seen.errors.push('pageerror: ' + e.message));
  page.on('dialog', (d) => { seen.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  if (mocks) await mocks(page);
  await page.goto(server.base + '/');
  await page.locator('#meta').filter({ hasNotText: 'Chargement' }).waitFor();
  return { page, context, seen, api: (method, p) => seen.requests.filter((r) => r.method === method && new URL(r.url).pathname === p) };
}

// Everything a page did stayed on the dashboard's own origin and ran clean.
async function assertClean(t, server, extraErrors = () => false) {
  const { page, seen } = t;
  for (const r of seen.requests) {
    assert.ok(r.url.startsWith(server.base + '/'), 'request left the dashboard origin: ' + r.url);
  }
  const violations = await page.evaluate(() => window.__violations);
  assert.deepEqual(violations, [], 'blocked by the page policy');
  assert.deepEqual(seen.hits, [], 'injected code ran');
  assert.deepEqual(seen.dialogs, [], 'a dialog was opened');
  assert.deepEqual(seen.errors.filter((e) => !extraErrors(e)), []);
}

async function toastText(page) {
  const t = page.locator('#toast.show');
  await t.waitFor();
  return t.textContent();
}

// Waits until `check()` holds, polling: for what a test sees through events
// (requests, answers) that can come late on a busy machine.
async function eventually(check, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > deadline) assert.fail(`not seen within ${timeout} ms: ${what()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Waits until the notice reads exactly `text`.
async function expectToast(page, text) {
  await page.waitForFunction((want) => {
    const t = document.getElementById('toast');
    return t.classList.contains('show') && t.textContent === want;
  }, text, { timeout: 10000 }).catch(async () => {
    assert.equal(await page.locator('#toast').textContent(), text, 'notice');
  });
}

// Waits until the navigation marks `label` as the current view.
async function expectView(page, label) {
  await page.waitForFunction((want) => {
    const b = document.querySelector('nav button.active');
    return b !== null && b.textContent === want;
  }, label, { timeout: 10000 }).catch(async () => {
    assert.equal(await page.textContent('nav button.active'), label, 'current view');
  });
}

function json(route, status, value) {
  return route.fulfill({ status, contentType: 'application/json', body: typeof value === 'string' ? value : JSON.stringify(value) });
}

module.exports = {
  BIN, SHOTS, RULES, sql, vx, q, addSite, addSnapshot, addMission, reportJson, request, tempDir, newDatabase,
  startDashboard, startOtherOrigin, launch, openPage, assertClean, eventually, toastText, expectToast, expectView, json,
};
