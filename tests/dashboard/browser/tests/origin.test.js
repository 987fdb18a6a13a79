// Requests from another origin: a page on a second loopback address, and the
// same page reached under a name of its own (a rebound name), both try to
// change the portfolio. Every attempt fails and nothing is written.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support');

function attackPage(target) {
  return `<!doctype html><meta charset="utf-8"><title>autre origine</title>
<iframe name="sink"></iframe>
<form id="f" method="POST" action="${target}/api/sites" enctype="text/plain" target="sink">
<input name='{"name":"Forme","origin":"https://forme.exemple.fr","x":"' value='"}'></form>
<script>
window.results = {};
const site = JSON.stringify({ name: 'Intrus', origin: 'https://intrus.exemple.fr', important: [] });
async function attempt(name, fn) {
  try { const r = await fn(); window.results[name] = 'answered ' + r.type + ' ' + r.status; }
  catch (e) { window.results[name] = 'failed ' + e.name; }
}
(async () => {
  await attempt('json', () => fetch('${target}/api/sites', { method: 'POST', headers: { 'content-type': 'application/json' }, body: site }));
  await attempt('plain', () => fetch('${target}/api/sites', { method: 'POST', mode: 'no-cors', headers: { 'content-type': 'text/plain' }, body: site }));
  await attempt('audit', () => fetch('${target}/api/sites/1/audit', { method: 'POST', mode: 'no-cors' }));
  await attempt('read', () => fetch('${target}/api/home'));
  document.getElementById('f').submit();
  window.done = true;
})();
</script>`;
}

describe('another origin', () => {
  let server, browser, attacker, attackerBase, rebound;
  before(async () => {
    server = await S.startDashboard();
    S.vx(server.db, 'add', 'Atelier', 'http://127.0.0.1');
    attacker = await S.startOtherOrigin(() => attackPage(server.base));
    attackerBase = attacker.base;
    rebound = `http://rebound.test:${server.port}`;
    browser = await S.launch(['MAP rebound.test 127.0.0.1']);
  });
  after(async () => { await browser?.close(); await server?.stop(); await attacker?.close(); });

  function rows() { return S.sql(server.db, 'SELECT count(*) FROM sites; SELECT count(*) FROM snapshots;').trim(); }

  it('cannot post from a second loopback origin', async () => {
    const before = rows();
    const context = await browser.newContext();
    const page = await context.newPage();
    const answers = [];
    const withheld = [];
    page.on('response', (r) => { if (r.url().startsWith(server.base)) answers.push(`${r.request().method()} ${new URL(r.url()).pathname} ${r.status()}`); });
    page.on('requestfailed', (r) => { if (r.url().startsWith(server.base)) withheld.push(`${r.method()} ${new URL(r.url()).pathname} ${r.failure().errorText}`); });
    await page.goto(attackerBase + '/');
    await page.waitForFunction(() => window.done === true);
    // The form's post and the withheld answers reach the test as events,
    // which a busy machine can delay.
    await S.eventually(() => answers.includes('POST /api/sites 403') && withheld.length >= 2,
      () => `answers ${answers.join(', ')}; withheld ${withheld.join(', ')}`);
    const results = await page.evaluate(() => window.results);
    // The JSON post needs a preflight the dashboard never grants; the read
    // gets no permission to see the answer.
    assert.equal(results.json, 'failed TypeError');
    assert.equal(results.read, 'failed TypeError');
    // The simple requests reach the server, but their answers are withheld
    // from the other origin (the dashboard's resource policy).
    assert.equal(results.plain, 'failed TypeError');
    assert.equal(results.audit, 'failed TypeError');
    for (const w of ['POST /api/sites', 'POST /api/sites/1/audit']) {
      assert.ok(withheld.includes(w + ' net::ERR_BLOCKED_BY_RESPONSE.NotSameOrigin'), withheld.join(', '));
    }
    // What reached the server as a simple request was refused on its type.
    for (const a of answers.filter((x) => x.startsWith('POST'))) assert.match(a, / 403$/);
    assert.ok(answers.includes('POST /api/sites 403'), answers.join(', '));
    assert.equal(rows(), before);
    const home = JSON.parse((await S.request(server.port, { path: '/api/home' })).text);
    assert.deepEqual(home.sites.map((s) => s.name), ['Atelier']);
    await context.close();
  });

  it('refuses the page and the API under another host name', async () => {
    const before = rows();
    const context = await browser.newContext();
    const page = await context.newPage();
    const res = await page.goto(rebound + '/');
    assert.equal(res.status(), 403);
    assert.deepEqual(JSON.parse(await res.text()), { error: 'hôte refusé (tableau de bord local uniquement)' });
    // A script running under that name posts as same-origin.
    const status = await page.evaluate(async () => {
      const r = await fetch('/api/sites', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Rebond', origin: 'https://rebond.exemple.fr' }) });
      return [r.status, await r.text()];
    });
    assert.deepEqual(status, [403, '{"error":"hôte refusé (tableau de bord local uniquement)"}']);
    assert.equal(rows(), before);
    await context.close();
  });
});
