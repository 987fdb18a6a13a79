// First load of the page and the home view over a seeded portfolio: the
// browser launcher, the meta line, the four figures, the situations with
// their dot colours, the site cards and their score rings, the empty texts.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support');

const GREEN = 'rgb(74, 222, 128)';
const AMBER = 'rgb(251, 191, 36)';
const RED = 'rgb(248, 113, 113)';
const VIOLET = 'rgb(168, 85, 247)';
const CYAN = 'rgb(34, 211, 238)';

function seedPortfolio(db) {
  // Status of one page changes between the two audits: a site change.
  const a = S.addSite(db, { name: 'Atelier', origin: 'https://atelier.exemple.fr' });
  const page = (status) => ({ url: 'https://atelier.exemple.fr/tarifs', status, title: 'Tarifs', word_count: 300 });
  S.addSnapshot(db, a, { created_at: '2026-12-01T09:00:00Z', pages: [page(200)] });
  S.addSnapshot(db, a, { created_at: '2026-12-02T09:00:00Z', tech: 80, content: 60, geo: 59, pages: [page(404)] });
  // Audited under other rules before: a method change.
  const b = S.addSite(db, { name: 'Bureau', origin: 'https://bureau.exemple.fr' });
  S.addSnapshot(db, b, { created_at: '2026-12-01T09:00:00Z', rule_version: 'vantorix-kx-0.0.9' });
  S.addSnapshot(db, b, { created_at: '2026-12-02T09:00:00Z', tech: 100, content: 0, geo: 79 });
  // Never audited.
  S.vx(db, 'add', 'Comptoir', 'https://comptoir.exemple.fr');
  // Two identical audits: nothing to report.
  const d = S.addSite(db, { name: 'Dépôt', origin: 'https://depot.exemple.fr' });
  S.addSnapshot(db, d, { created_at: '2026-12-01T09:00:00Z', pages: [{ url: 'https://depot.exemple.fr/', status: 200, title: 'Dépôt' }] });
  S.addSnapshot(db, d, { created_at: '2026-12-02T09:00:00Z', pages: [{ url: 'https://depot.exemple.fr/', status: 200, title: 'Dépôt' }] });
  // One audit whose pages contradict each other on a version.
  const e = S.addSite(db, { name: 'Étal', origin: 'https://etal.exemple.fr' });
  const claim = (value, url) => ({ key: 'logiciel', value, excerpt: 'version ' + value, source_url: url });
  S.addSnapshot(db, e, { created_at: '2026-12-02T09:00:00Z', pages: [
    { url: 'https://etal.exemple.fr/', status: 200, title: 'Étal', claims: [claim('2.1', 'https://etal.exemple.fr/')] },
    { url: 'https://etal.exemple.fr/notes', status: 200, title: 'Notes', claims: [claim('2.2', 'https://etal.exemple.fr/notes')] },
  ] });
  S.addMission(db, { site_id: a, title: 'Rétablir /tarifs', body_md: 'x' });
  S.addMission(db, { site_id: e, title: 'Aligner la version', body_md: 'y' });
  S.addMission(db, { site_id: e, status: 'verified', title: 'Ancienne', body_md: 'z' });
}

describe('first load and home view', () => {
  let server, browser;
  before(async () => {
    server = await S.startDashboard();
    seedPortfolio(server.db);
    browser = await S.launch();
  });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('opens the browser once on the page address and starts with the loading line', async () => {
    assert.deepEqual(server.opened(), [server.base]);
    const raw = await S.request(server.port, { path: '/' });
    assert.equal(raw.status, 200);
    assert.match(raw.headers['content-type'], /^text\/html/);
    assert.match(raw.text, /<html lang="fr">/);
    assert.match(raw.text, /<div id="meta">Chargement du korvalin…<\/div>/);
    assert.match(raw.text, /<title>Quelvian Vantorix<\/title>/);
  });

  it('draws meta line, figures, situations in answer order and cards', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    // The product and version as the API answers them (pinned there); the
    // same answer gives the rows and cards below.
    const home = JSON.parse((await S.request(server.port, { path: '/api/home' })).text);
    assert.equal(await page.textContent('#meta'), `${home.product} ${home.version} · règles ${S.RULES}`);
    assert.deepEqual(await page.$$eval('nav button.active', (b) => b.map((x) => x.textContent)), ['À traiter']);
    const figures = await page.$$eval('.fig', (f) => f.map((x) => [x.querySelector('.lbl').textContent, x.querySelector('.num').textContent]));
    assert.deepEqual(figures, [['Sites', '5'], ['Audités', '4'], ['À traiter', '5'], ['Missions ouvertes', '2']]);
    const label = await page.$eval('.fig .lbl', (e) => getComputedStyle(e).textTransform);
    assert.equal(label, 'uppercase');

    // The rows follow the API's list exactly, with the dot colour of each kind.
    const rows = await page.$$eval('.sit', (rs) => rs.map((r) => ({
      name: r.querySelector('strong').textContent,
      summary: r.querySelector('strong + div').textContent,
      url: r.querySelector('.small').textContent,
      dot: getComputedStyle(r.querySelector('.dot')).backgroundColor,
    })));
    const colour = { sitechanged: AMBER, consistency: AMBER, methodchanged: VIOLET, incomparable: CYAN, ok: GREEN };
    assert.deepEqual(rows, home.situations.map((s) => ({ name: s.site_name, summary: s.summary, url: s.url, dot: colour[s.kind] })));
    const kinds = home.situations.map((s) => s.kind);
    for (const k of Object.keys(colour)) assert.ok(kinds.includes(k), 'seed lacks a situation of kind ' + k);

    const cards = await page.$$eval('.cols .card', (cs) => cs.map((c) => ({
      name: c.querySelector('h3').textContent,
      origin: c.querySelector('.info .mute').textContent,
      buttons: [...c.querySelectorAll('button')].map((b) => b.textContent + ':' + b.className),
      rings: [...c.querySelectorAll('svg')].map((s) => s.getAttribute('aria-label')),
      muted: c.querySelector('.rings > .mute')?.textContent ?? null,
    })));
    assert.deepEqual(cards.map((c) => [c.name, c.origin]), home.cards.map((c) => [c.site.name, c.site.origin]));
    assert.deepEqual(cards[0].buttons, ['Auditer:primary', 'Dossier:secondary', 'Créer missions:secondary']);
    assert.deepEqual(cards[0].rings, ['Tech 80', 'Contenu 60', 'GEO 59']);
    assert.deepEqual(cards[1].rings, ['Tech 100', 'Contenu 0', 'GEO 79']);
    assert.deepEqual(cards[2].rings, []);
    assert.equal(cards[2].muted, 'pas encore audité');
    // The page never polls: one home answer until the user acts.
    await page.waitForTimeout(1200);
    assert.equal(t.api('GET', '/api/home').length, 1);
    // Every call declares JSON, the GET of the first load included.
    const calls = t.seen.requests.filter((r) => new URL(r.url).pathname.startsWith('/api/'));
    assert.ok(calls.length >= 1);
    for (const c of calls) assert.equal(c.headers['content-type'], 'application/json', c.url);
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('draws each score ring as an arc from the top whose length and colour follow the score', async () => {
    const t = await S.openPage(browser, server);
    const rings = await t.page.$$eval('.cols .card svg', (ss) => ss.map((s) => {
      const arc = s.querySelector('.arc');
      return {
        label: s.getAttribute('aria-label'),
        centre: s.querySelector('text').textContent,
        track: [s.querySelector('circle').getAttribute('r'), s.querySelector('circle').getAttribute('stroke-width')],
        size: [s.getAttribute('width'), s.getAttribute('height')],
        length: arc ? Number(arc.getAttribute('stroke-dasharray').split(' ')[0]) : null,
        colour: arc ? arc.getAttribute('stroke') : null,
        start: arc ? arc.getAttribute('transform') : null,
        cap: arc ? arc.getAttribute('stroke-linecap') : null,
      };
    }));
    const full = 2 * Math.PI * 22;
    const want = (s) => (s >= 80 ? '#4ade80' : s >= 60 ? '#fbbf24' : '#f87171');
    const scores = new Set(rings.map((r) => Number(r.centre)));
    for (const s of [0, 59, 60, 79, 80, 100]) assert.ok(scores.has(s), 'seed lacks a ring of ' + s);
    for (const r of rings) {
      const s = Number(r.centre);
      assert.equal(r.label.endsWith(' ' + r.centre), true);
      assert.deepEqual(r.track, ['22', '6']);
      assert.deepEqual(r.size, ['64', '64']);
      if (s === 0) { assert.equal(r.length, null, 'a score of 0 draws no arc'); continue; }
      assert.ok(Math.abs(r.length - full * s / 100) < 1e-6, `arc of ${s}`);
      assert.equal(r.colour, want(s), `colour of ${s}`);
      assert.equal(r.start, 'rotate(-90 32 32)');
      assert.equal(r.cap, 'round');
    }
    await t.context.close();
  });

  it('holds scores outside 0..100 and colours by the score', async () => {
    const mock = async (page) => {
      await page.route('**/api/home', async (route) => {
        const r = await route.fetch();
        const home = await r.json();
        home.cards = [{ site: { id: 1, name: 'Hors bornes', origin: 'https://x.exemple.fr' }, latest: { tech_score: 140, content_score: -5, geo_score: 0 }, previous: null }];
        return S.json(route, 200, home);
      });
    };
    const t = await S.openPage(browser, server, { mocks: mock });
    const rings = await t.page.$$eval('.card svg', (ss) => ss.map((s) => [s.querySelector('text').textContent, s.querySelector('.arc')?.getAttribute('stroke-dasharray') ?? null, s.querySelector('.arc')?.getAttribute('stroke') ?? null]));
    const full = 2 * Math.PI * 22;
    assert.equal(rings[0][0], '140');
    assert.ok(Math.abs(Number(rings[0][1].split(' ')[0]) - full) < 1e-6);
    assert.equal(rings[0][2], '#4ade80');
    assert.deepEqual([rings[1][0], rings[1][1]], ['-5', null]);
    assert.deepEqual([rings[2][0], rings[2][1]], ['0', null]);
    await t.context.close();
  });
});

describe('empty portfolio and failed first load', () => {
  let server, browser;
  before(async () => { server = await S.startDashboard(); browser = await S.launch(); });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('shows the empty texts of every view', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    assert.deepEqual(await page.$$eval('.fig .num', (n) => n.map((x) => x.textContent)), ['0', '0', '0', '0']);
    assert.equal(await page.textContent('.cols > section:nth-child(1) p'), 'Rien à traiter. Ajoutez un site, lancez un audit.');
    assert.equal(await page.textContent('.cols > section:nth-child(2) p'), 'Aucun site dans le portefeuille.');
    await page.click('nav >> text=Sites');
    assert.equal(await page.textContent('#view p'), 'Aucun site.');
    await page.click('nav >> text=Missions');
    assert.equal(await page.textContent('#view p'), 'Aucune mission. Après un audit, créez-les depuis le dossier du site.');
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('puts the message of a failed first load on the meta line', async () => {
    const cases = [
      ['empty 500 answer', (r) => r.fulfill({ status: 500, body: '' }), '500'],
      ['non-JSON answer', (r) => r.fulfill({ status: 502, contentType: 'text/html', body: '<h1>Bad gateway</h1>' }), '<h1>Bad gateway</h1>'],
      ['JSON error with reason', (r) => S.json(r, 500, { error: 'database: disk I/O error', reason: 'disque plein' }), 'database: disk I/O error — disque plein'],
      ['JSON error without error member', (r) => S.json(r, 503, { reason: '' }), '{"reason":""}'],
    ];
    for (const [name, reply, want] of cases) {
      const t = await S.openPage(browser, server, { mocks: (page) => page.route('**/api/home', reply) });
      assert.equal(await t.page.textContent('#meta'), want, name);
      await t.context.close();
    }
  });
});
