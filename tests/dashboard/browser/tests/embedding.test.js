// A page on another origin that embeds the dashboard: in a frame (to lure a
// click onto one of its buttons) or as scripts (to learn from load or error
// whether a site has an audit). The browser refuses the frames, and the
// scripts fail alike whatever the answer behind them.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support');

function framePage(base) {
  return `<!doctype html><meta charset="utf-8"><title>appât</title>
<script>window.loaded = 0;</script>
<iframe src="${base}/" onload="window.loaded++"></iframe>
<iframe src="${base}/api/home" onload="window.loaded++"></iframe>
<iframe src="${base}/api/sites/9" onload="window.loaded++"></iframe>`;
}

function probePage(base) {
  return `<!doctype html><meta charset="utf-8"><title>sonde</title>
<script>
window.results = {};
const targets = ['1/export.md', '2/export.md', '1/export.json', '2/export.json', '9/export.md'];
let left = targets.length;
for (const t of targets) {
  const s = document.createElement('script');
  s.src = '${base}/api/sites/' + t;
  s.onload = () => { window.results[t] = 'load'; left--; };
  s.onerror = () => { window.results[t] = 'error'; left--; };
  document.head.appendChild(s);
}
window.settled = () => left === 0;
</script>`;
}

describe('embedding by another origin', () => {
  let server, browser, other, otherBase;
  before(async () => {
    server = await S.startDashboard();
    // Site 1 has an audit, site 2 has none, site 9 does not exist.
    const audited = S.addSite(server.db, { name: 'Audité', origin: 'https://audite.exemple.fr' });
    S.addSnapshot(server.db, audited, { created_at: '2026-12-03T09:00:00Z' });
    S.addSite(server.db, { name: 'Jamais audité', origin: 'https://jamais.exemple.fr' });
    other = await S.startOtherOrigin((url) => (url === '/probe' ? probePage(server.base) : framePage(server.base)));
    otherBase = other.base;
    browser = await S.launch();
  });
  after(async () => { await browser?.close(); await server?.stop(); await other?.close(); });

  it('is refused in a frame of another origin', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const requested = [];
    const refused = [];
    page.on('request', (r) => { if (r.url().startsWith(server.base)) requested.push(new URL(r.url()).pathname); });
    page.on('requestfailed', (r) => { if (r.url().startsWith(server.base)) refused.push(`${new URL(r.url()).pathname} ${r.failure().errorText}`); });
    await page.goto(otherBase + '/frame');
    await page.waitForFunction(() => window.loaded === 3);
    // The frames' failures reach the test as events, which a busy machine
    // can delay; then a moment for anything more to show.
    await S.eventually(() => refused.length >= 3 && requested.length >= 3, () => `refused ${refused}, requested ${requested}`);
    await page.waitForTimeout(500);
    // Every frame was refused its answer: the page never ran (it would have
    // asked for /api/home on its own) and no frame shows anything of it.
    assert.deepEqual(refused.sort(), ['/ net::ERR_BLOCKED_BY_RESPONSE', '/api/home net::ERR_BLOCKED_BY_RESPONSE',
      '/api/sites/9 net::ERR_BLOCKED_BY_RESPONSE'].sort());
    assert.deepEqual(requested.sort(), ['/', '/api/home', '/api/sites/9'].sort());
    const frames = page.frames().filter((f) => f !== page.mainFrame());
    assert.equal(frames.length, 3);
    for (const f of frames) {
      assert.ok(!f.url().startsWith(server.base), 'a frame shows ' + f.url());
      assert.equal(await f.locator('#meta').count(), 0);
    }
    await context.close();
  });

  it('cannot tell from a script load whether a site has an audit', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(otherBase + '/probe');
    await page.waitForFunction(() => window.settled());
    const results = await page.evaluate(() => window.results);
    assert.deepEqual(results, {
      '1/export.md': 'error', '2/export.md': 'error', '1/export.json': 'error', '2/export.json': 'error',
      '9/export.md': 'error',
    });
    // The downloads themselves are still there for the dashboard's own page.
    const md = await S.request(server.port, { path: '/api/sites/1/export.md' });
    assert.equal(md.status, 200);
    assert.equal((await S.request(server.port, { path: '/api/sites/2/export.md' })).status, 500);
    await context.close();
  });
});
