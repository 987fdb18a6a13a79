// The missions view: blocks in the API's order, status badges, the excerpt
// of each body, and "Vérifier" against the real server.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support');

// Body of a mission, and the excerpt the view must show of it.
const EXCERPTS = [
  ['six trimmed lines of the findings, headings and blanks skipped',
    '# Mission\n## Constat\n  l1  \nl2\n\nl3\n### détail\nl4\nl5\nl6\nl7\nl8\n## Action\nz', 'l1\nl2\nl3\nl4\nl5\nl6'],
  ['no findings heading: the first four lines as they are', ' a\nb \nc\nd\ne', ' a\nb \nc\nd'],
  ['findings of blanks and headings only fall back to the first four lines',
    't1\n## Constat\n   \n# h\n\n## Suite\nq', 't1\n## Constat\n   \n# h'],
  ['a second findings heading is skipped, the next level-two heading ends', '## Constat\nA\n## Constat\nB\n## Fin\nC', 'A\nB'],
  ['an indented heading does not open the findings', '  ## Constat\nx\ny\nz\nw', '  ## Constat\nx\ny\nz'],
  ['a line of hashes without a blank neither ends nor enters', '## Constat\n##x\nk\n#### y\nm', 'k\nm'],
  ['carriage returns are trimmed away', '## Constat\r\n A \r\nB\r\n## Fin\r\n', 'A\nB'],
  ['an empty body gives an empty box', '', ''],
];

describe('missions view', () => {
  let server, browser, site, toVerify, gone;
  before(async () => {
    server = await S.startDashboard();
    const db = server.db;
    site = S.addSite(db, { name: 'Atelier', origin: 'https://atelier.exemple.fr' });
    EXCERPTS.forEach(([title, body], i) => S.addMission(db, { site_id: site, title, body_md: body, status: 'verified', created_at: `2026-12-01T10:00:0${i}Z` }));
    for (const [status, result] of [['deleted', 'Page absente (404). Distinguer suppression volontaire.'], ['unverifiable', ''], ['archivée', null]]) {
      S.addMission(db, { site_id: site, title: 'statut ' + status, body_md: 'corps', status, verify_result: result });
    }
    gone = S.addMission(db, { site_id: site, title: 'supprimée entre-temps', body_md: 'corps' });
    // The guard refuses this address before connecting: the verification
    // ends as not verifiable, with the guard's text as its result.
    toVerify = S.addMission(db, { site_id: site, title: 'Rétablir /tarifs', body_md: '## Constat\nLa page /tarifs répond 404.', expected: { url: 'http://127.0.0.1/tarifs', status: 200, title_contains: null } });
    browser = await S.launch();
  });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('lists the missions in the answer order with badges, excerpts and results', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    await page.click('nav >> text=Missions');
    const home = JSON.parse((await S.request(server.port, { path: '/api/home' })).text);
    const blocks = await page.$$eval('.mission', (ms) => ms.map((m) => ({
      title: m.querySelector('strong').textContent,
      status: m.querySelector('.badge').textContent,
      shown: getComputedStyle(m.querySelector('.badge')).textTransform,
      colour: getComputedStyle(m.querySelector('.badge')).color,
      verify: [...m.querySelectorAll('button')].map((b) => b.textContent + ':' + b.className),
      excerpt: m.querySelector('pre').textContent,
      result: m.querySelector('.result')?.textContent ?? null,
    })));
    assert.deepEqual(blocks.map((b) => [b.title, b.status]), home.missions.map((m) => [m.title, m.status]));
    const colour = { open: 'rgb(251, 191, 36)', verified: 'rgb(74, 222, 128)', deleted: 'rgb(248, 113, 113)', unverifiable: 'rgb(248, 113, 113)', 'archivée': 'rgb(139, 151, 173)' };
    for (const b of blocks) {
      assert.equal(b.shown, 'uppercase');
      assert.equal(b.colour, colour[b.status], b.status);
      assert.deepEqual(b.verify, b.status === 'open' ? ['Vérifier:primary'] : [], b.title);
    }
    for (const [title, , want] of EXCERPTS) {
      assert.equal(blocks.find((b) => b.title === title).excerpt, want, title);
    }
    const byTitle = (x) => blocks.find((b) => b.title === x);
    assert.equal(byTitle('statut deleted').result, 'Page absente (404). Distinguer suppression volontaire.');
    assert.equal(byTitle('statut unverifiable').result, null);
    assert.equal(byTitle('statut archivée').result, null);
    const box = await page.$eval('.mission pre', (p) => { const s = getComputedStyle(p); return [s.whiteSpace, s.maxHeight, s.overflowY]; });
    assert.deepEqual(box, ['pre-wrap', '220px', 'auto']);
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('verifies an open mission and redraws it with its new status and result', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    await page.click('nav >> text=Missions');
    const block = page.locator('.mission', { has: page.locator('strong', { hasText: 'Rétablir /tarifs' }) });
    await block.locator('text=Vérifier').click();
    await S.expectToast(page, 'Vérification terminée');
    await page.waitForFunction(() => [...document.querySelectorAll('.mission')].some((m) => m.querySelector('strong').textContent === 'Rétablir /tarifs' && m.querySelector('.badge').textContent === 'unverifiable'));
    const [status, result] = S.sql(server.db, `SELECT status, verify_result FROM missions WHERE id=${toVerify};`).trim().split('|');
    assert.equal(status, 'unverifiable');
    assert.equal(await block.locator('.result').textContent(), result);
    assert.equal(await block.locator('button').count(), 0);
    assert.equal(t.api('POST', `/api/missions/${toVerify}/verify`).length, 1);
    await S.expectView(page, 'Missions');
    await t.context.close();
  });

  it('shows the server error when the mission is gone and keeps the view', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    await page.click('nav >> text=Missions');
    S.sql(server.db, `DELETE FROM missions WHERE id=${gone};`);
    const block = page.locator('.mission', { has: page.locator('strong', { hasText: 'supprimée entre-temps' }) });
    await block.locator('text=Vérifier').click();
    await S.expectToast(page, `mission ${gone} introuvable`);
    await S.expectView(page, 'Missions');
    assert.equal(await block.count(), 1, 'no redraw after a failure');
    await t.context.close();
  });
});
