// Audited sites control titles, URLs, claims, notes and file names, and the
// user's own entries reach the page too. Every such value must come out as
// plain text: no element, attribute, link or script may come from it, in any
// view, in the dossier, in the tool results and in the notices.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support');

// One payload per field, each carrying a tag that names the field.
function P(tag) {
  return `"'><img src=x onerror="__hit('${tag}')"><svg onload="__hit('${tag}')"><script>__hit('${tag}')</script>`
    + `<a href="javascript:__hit('${tag}')" id="${tag}">&amp;${tag}&lt;</a><iframe srcdoc="<script>parent.__hit('${tag}')</script>"></iframe>`;
}

// Nothing but the page's own structure: one script, the rings' SVG, the two
// export links of a dossier, no event-handler attribute anywhere.
async function assertInert(page, where) {
  const found = await page.evaluate(() => {
    const all = [...document.querySelectorAll('*')];
    return {
      scripts: document.scripts.length,
      foreign: all.filter((e) => /^(img|iframe|object|embed|frame|link|base|meta|style|form)$/i.test(e.tagName) && !(e.closest('head'))).map((e) => e.outerHTML.slice(0, 80)),
      svgs: [...document.querySelectorAll('svg')].filter((s) => !s.parentElement.classList.contains('ring')).length,
      handlers: all.filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).map((e) => e.tagName),
      links: [...document.querySelectorAll('a')].map((a) => a.getAttribute('href')).filter((h) => !/^\/api\/sites\/\d+\/export\.(md|json)$/.test(h)),
      ids: all.filter((e) => e.id && e.id.startsWith('x-')).map((e) => e.id),
    };
  });
  assert.deepEqual(found, { scripts: 1, foreign: [], svgs: 0, handlers: [], links: [], ids: [] }, where);
}

async function textOf(page, selector) { return page.$eval(selector, (e) => e.textContent); }

function assertShows(text, tags, where) {
  for (const tag of tags) assert.ok(text.includes(P(tag)), `${where}: ${tag} not shown as text`);
}

describe('site-controlled values render as text and run nothing', () => {
  let server, browser, site, mission;
  before(async () => {
    server = await S.startDashboard();
    const db = server.db;
    site = S.addSite(db, { name: P('x-site-name'), origin: P('x-origin'), important: [P('x-important')] });
    const page = (title, status) => ({ url: P('x-page-url'), status, title, h1: P('x-h1'), word_count: 42,
      claims: [{ key: P('x-claim-key'), value: '1.0', excerpt: P('x-excerpt'), source_url: P('x-claim-url') }] });
    const other = { url: 'https://ok.exemple.fr/b', status: 200, title: '', claims: [{ key: P('x-claim-key'), value: '2.0', excerpt: 'e', source_url: P('x-claim-url2') }] };
    S.addSnapshot(db, site, { created_at: '2026-12-01T09:00:00Z', pages: [page('Ancien titre', 200), other] });
    S.addSnapshot(db, site, { created_at: '2026-12-02T09:00:00Z', pages: [page(P('x-title'), 404), other] });
    mission = S.addMission(db, { site_id: site, status: 'open', title: P('x-mission-title'),
      body_md: `## Constat\n${P('x-body')}\n## Fin`, expected: { url: P('x-expected-url'), status: 200 } });
    S.addMission(db, { site_id: site, status: P('x-status'), title: 't', body_md: P('x-body-head'), verify_result: P('x-result') });
    browser = await S.launch();
  });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('in the home, sites and missions views and in the dossier', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    const home = await textOf(page, '#view');
    assertShows(home, ['x-site-name', 'x-origin', 'x-claim-key', 'x-claim-url'], 'home');
    await assertInert(page, 'home');

    await page.click('nav >> text=Sites');
    assertShows(await textOf(page, '#view'), ['x-site-name', 'x-origin'], 'sites');
    await assertInert(page, 'sites');

    await page.click('#view .card >> text=Dossier');
    await page.locator('#modal.show').waitFor();
    const dossier = await textOf(page, '#dossier');
    assertShows(dossier, ['x-site-name', 'x-origin', 'x-title', 'x-page-url'], 'dossier');
    await assertInert(page, 'dossier');
    await page.click('#close');

    await page.click('nav >> text=Missions');
    const missions = await textOf(page, '#view');
    assertShows(missions, ['x-mission-title', 'x-body', 'x-status', 'x-body-head', 'x-result'], 'missions');
    await assertInert(page, 'missions');

    // Verification stores the fetch error about the hostile address, shown
    // as the result after the redraw.
    await page.locator('.mission', { has: page.locator('button') }).locator('text=Vérifier').click();
    await S.expectToast(page, 'Vérification terminée');
    await page.waitForFunction(() => document.querySelectorAll('.mission button').length === 0);
    const result = S.sql(server.db, `SELECT verify_result FROM missions WHERE id=${mission};`).trim();
    assert.ok((await textOf(page, '#view')).includes(result));
    await assertInert(page, 'missions after verification');
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('in notices: server errors, refusals and answers that are not JSON', async () => {
    const replies = [
      ['/api/sites/*/audit', (r) => S.json(r, 500, { error: P('x-audit-error') }), 'Auditer', P('x-audit-error')],
      ['/api/sites/*/missions', (r) => S.json(r, 500, { error: P('x-missions-error'), reason: P('x-reason') }), 'Créer missions', `${P('x-missions-error')} — ${P('x-reason')}`],
      ['/api/sites/*', (r) => r.fulfill({ status: 500, contentType: 'text/html', body: P('x-html-body') }), 'Dossier', P('x-html-body')],
    ];
    for (const [route, reply, label, want] of replies) {
      const t = await S.openPage(browser, server, { mocks: (page) => page.route('**' + route, reply) });
      await t.page.click(`#view .card >> text=${label}`);
      await S.expectToast(t.page, want);
      await assertInert(t.page, 'notice after ' + label);
      assert.deepEqual(t.seen.hits, []);
      await t.context.close();
    }
  });

  it('in the kit and citability results and the meta line', async () => {
    const kit = {
      success: true, site_name: P('x-kit-name'), score_kit: P('x-kit-score'),
      robots: { robots_txt_found: true, bots: { [P('x-bot')]: P('x-verdict'), GPTBot: 'allowed' } },
      checklist: [{ check: P('x-check'), ok: false, detail: P('x-detail'), scored: false }],
      llms_txt: P('x-llms'), schemas: { organization: P('x-org'), webpage: P('x-webpage'), breadcrumb: P('x-crumb') },
    };
    const cita = { file: P('x-file'), score: P('x-score'), ready: false, flags: [P('x-flag')] };
    const mocks = async (page) => {
      await page.route('**/api/geo-kit', (r) => S.json(r, 200, kit));
      await page.route('**/api/citability', (r) => S.json(r, 200, cita));
      await page.route('**/api/home', (r) => S.json(r, 200, { product: P('x-product'), version: P('x-version'), rule_version: P('x-rules'), sites: [], cards: [], situations: [], missions: [] }));
    };
    const t = await S.openPage(browser, server, { mocks });
    const { page } = t;
    assertShows(await textOf(page, '#meta'), ['x-product', 'x-version', 'x-rules'], 'meta');
    await page.click('nav >> text=Outils GEO');
    await page.fill('#f-url', 'https://docs.exemple.fr');
    await page.click('text=Kit GEO');
    await page.locator('#out .kit').waitFor();
    assertShows(await textOf(page, '#out'), ['x-kit-name', 'x-kit-score', 'x-bot', 'x-check', 'x-detail', 'x-llms', 'x-org', 'x-webpage', 'x-crumb'], 'kit');
    await assertInert(page, 'kit');
    await page.click("text=Citabilité de l'article");
    await page.locator('#out .cita').waitFor();
    assertShows(await textOf(page, '#out'), ['x-file', 'x-score', 'x-flag'], 'citability');
    await assertInert(page, 'citability');
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('puts only numeric ids into the paths it calls', async () => {
    const cards = [
      ['../../api/home', 'hostile path'],
      ['1/audit?', 'path with a query'],
      [1e21, 'beyond safe integers'],
      [null, 'missing'],
      ['007', 'decimal text'],
    ];
    const mocks = async (page) => {
      await page.route('**/api/home', (r) => S.json(r, 200, { product: 'Quelvian Vantorix', version: '0.2.0', rule_version: S.RULES, sites: [], situations: [],
        cards: cards.map(([id, name]) => ({ site: { id, name, origin: 'https://exemple.fr' }, latest: null, previous: null })),
        missions: [{ id: '2/../../sites', status: 'open', title: 'mission hostile', body_md: '' }] }));
      await page.route('**/api/sites/*/audit', (r) => S.json(r, 500, { error: 'site introuvable' }));
    };
    const t = await S.openPage(browser, server, { mocks });
    const { page } = t;
    for (const [, name] of cards.slice(0, 4)) {
      await page.locator('.card', { has: page.locator('h3', { hasText: name }) }).locator('text=Auditer').click();
      await S.expectToast(page, 'id');
      await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    }
    await page.locator('.card', { has: page.locator('h3', { hasText: 'decimal text' }) }).locator('text=Auditer').click();
    await S.expectToast(page, 'site introuvable');
    await page.click('nav >> text=Missions');
    await page.click('text=Vérifier');
    await S.expectToast(page, 'id');
    const posts = t.seen.requests.filter((r) => r.method === 'POST').map((r) => new URL(r.url).pathname);
    assert.deepEqual(posts, ['/api/sites/7/audit']);
    await t.context.close();
  });
});
