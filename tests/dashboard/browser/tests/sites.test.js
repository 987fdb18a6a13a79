// The site actions: the new-site form, the dossier with its two downloads,
// the audit with its busy overlay and notices, and mission creation.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const S = require('./support');

function cardOf(page, name) {
  return page.locator('.card', { has: page.locator('h3', { hasText: name }) }).first();
}

describe('new-site form', () => {
  let server, browser;
  before(async () => { server = await S.startDashboard(); browser = await S.launch(); });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('refuses a blank name or address before sending anything', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    await page.click('nav >> text=Ajouter un site');
    assert.equal(await page.textContent('#view h2'), 'Nouveau site');
    assert.deepEqual(await page.$$eval('#view input', (i) => i.map((x) => x.placeholder)).then((p) => [p[0], p[2]]),
      ['Nom — Quelvian', 'Pages importantes : /llms.txt, /versions']);
    assert.equal(await page.textContent('#view section p'), "Le premier audit devient l'état de référence. Le suivant montre ce qui a changé.");
    for (const [name, origin] of [['', 'https://a.exemple.fr'], ['   ', 'https://a.exemple.fr'], ['Nom', ' \t '], ['', '']]) {
      await page.fill('#f-name', name);
      await page.fill('#f-origin', origin);
      await page.click('text=Enregistrer');
      await S.expectToast(page, 'Nom et URL sont requis.');
      await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    }
    assert.deepEqual(t.api('POST', '/api/sites'), []);
    // A notice lasts 2.8 s; a newer one replaces its text and starts again.
    // Timed on the page's own clock, from the click (which comes before the
    // notice's timer starts) to the notice's hiding: a late test or a late
    // timer can only make the notice last longer.
    await page.evaluate(() => {
      window.__clicks = [];
      window.__hidden = [];
      document.addEventListener('click', () => window.__clicks.push(performance.now()), true);
      const toast = document.getElementById('toast');
      let shown = toast.classList.contains('show');
      new MutationObserver(() => {
        if (shown && !toast.classList.contains('show')) window.__hidden.push(performance.now());
        shown = toast.classList.contains('show');
      }).observe(toast, { attributes: true, attributeFilter: ['class'] });
    });
    await page.click('text=Enregistrer');
    await page.locator('#toast.show').waitFor();
    await page.waitForTimeout(1500);
    await page.fill('#f-name', 'Nom');
    await page.fill('#f-origin', '');
    await page.click('text=Enregistrer');
    await page.locator('#toast').waitFor({ state: 'hidden', timeout: 30000 });
    assert.equal(await page.textContent('#toast'), 'Nom et URL sont requis.');
    const { clicks, hidden } = await page.evaluate(() => ({ clicks: window.__clicks, hidden: window.__hidden }));
    assert.equal(clicks.length, 2, 'two clicks');
    // The first notice's own end would come at most 1.3 s after the second
    // click; the second's comes 2.8 s after it, plus however late its timer
    // runs.
    const after = hidden.filter((h) => h > clicks[1]);
    assert.equal(after.length, 1, `hidden ${after.length} times after the second click`);
    const lasted = after[0] - clicks[1];
    assert.ok(lasted >= 2790 && lasted < 4500, `notice lasted ${lasted} ms`);
    await S.expectView(page, 'Ajouter un site');
    assert.equal(S.sql(server.db, 'SELECT count(*) FROM sites;').trim(), '0');
    await t.context.close();
  });

  it('sends trimmed fields and the important pages split at commas, then shows the sites', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    await page.click('nav >> text=Ajouter un site');
    await page.fill('#f-name', '  Quincaillerie  ');
    await page.fill('#f-origin', ' https://quincaillerie.exemple.fr ');
    await page.fill('#f-important', ' , ,/a, , /b ');
    await page.click('text=Enregistrer');
    await S.expectToast(page, 'Site enregistré');
    const [sent] = t.api('POST', '/api/sites');
    assert.equal(sent.body, '{"name":"Quincaillerie","origin":"https://quincaillerie.exemple.fr","important":["/a","/b"]}');
    assert.equal(sent.headers['content-type'], 'application/json');
    await S.expectView(page, 'Sites');
    assert.equal(await page.textContent('#view h2'), 'Portefeuille');
    assert.equal(await cardOf(page, 'Quincaillerie').locator('.info .mute').textContent(), 'https://quincaillerie.exemple.fr');
    assert.equal(S.sql(server.db, "SELECT important_json FROM sites WHERE name='Quincaillerie';").trim(), '["/a","/b"]');
    // The "Ajouter" button of the sites view leads back to the form.
    await page.click('#view >> text=Ajouter');
    await S.expectView(page, 'Ajouter un site');
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('shows the sites view with the error when saving fails', async () => {
    const t = await S.openPage(browser, server, { mocks: (page) => page.route('**/api/sites', (r) => S.json(r, 500, { error: 'database: database is locked' })) });
    await t.page.click('nav >> text=Ajouter un site');
    await t.page.fill('#f-name', 'Verrou');
    await t.page.fill('#f-origin', 'https://verrou.exemple.fr');
    await t.page.click('text=Enregistrer');
    await S.expectToast(t.page, 'database: database is locked');
    await S.expectView(t.page, 'Sites');
    await t.context.close();
  });
});

describe('dossier, audit and mission creation', () => {
  let server, browser, atelier, comptoir, local;
  before(async () => {
    server = await S.startDashboard();
    const db = server.db;
    atelier = S.addSite(db, { name: 'Atelier', origin: 'https://atelier.exemple.fr' });
    const pages = (status) => [
      { url: 'https://atelier.exemple.fr/', status: 200, title: 'Atelier — accueil', word_count: 812 },
      { url: 'https://atelier.exemple.fr/tarifs', status, title: '', word_count: 0 },
    ];
    S.addSnapshot(db, atelier, { created_at: '2026-12-01T09:00:00Z', pages: pages(200) });
    S.addSnapshot(db, atelier, { created_at: '2026-12-02T09:30:15Z', pages: pages(404) });
    S.vx(db, 'add', 'Comptoir', 'https://comptoir.exemple.fr');
    comptoir = Number(S.sql(db, "SELECT id FROM sites WHERE name='Comptoir';").trim());
    // An address the fetch guard refuses before any connection is made.
    S.vx(db, 'add', 'Boucle', 'http://127.0.0.1');
    local = Number(S.sql(db, "SELECT id FROM sites WHERE name='Boucle';").trim());
    browser = await S.launch();
  });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('opens the dossier with the differences and pages of the API answer, and closes it three ways', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    const overview = JSON.parse((await S.request(server.port, { path: `/api/sites/${atelier}` })).text);
    assert.ok(overview.diff.changes.length > 0, 'seed gives a change');
    await cardOf(page, 'Atelier').locator('text=Dossier').click();
    const modal = page.locator('#modal.show');
    await modal.waitFor();
    assert.equal(await modal.locator('h2').textContent(), 'Atelier');
    assert.equal(await modal.locator('h2 + .mute').textContent(), 'https://atelier.exemple.fr');
    assert.deepEqual(await modal.locator('.row > *').allTextContents(), ['Auditer', 'Créer les missions', 'Exporter .md', 'Exporter .json']);
    assert.deepEqual(await modal.locator('h3').allTextContents(), ['Différences', 'Pages du dernier snapshot']);
    assert.deepEqual(await modal.locator('ul.changes li').allTextContents(), overview.diff.changes.map((c) => `${c.kind} — ${c.note} ${c.url}`));
    assert.deepEqual(await modal.locator('table.pages th').allTextContents(), ['HTTP', 'Titre', '']);
    const rows = await modal.locator('table.pages tbody tr').evaluateAll((rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, [['200', 'Atelier — accueil', '812 mots'], ['404', 'https://atelier.exemple.fr/tarifs', '0 mots']]);
    // Links only to the site's two exports, built from the numeric id.
    assert.deepEqual(await modal.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href'))),
      [`/api/sites/${atelier}/export.md`, `/api/sites/${atelier}/export.json`]);

    await page.click('#close');
    assert.equal(await page.isVisible('#modal'), false);
    await cardOf(page, 'Atelier').locator('text=Dossier').click();
    await modal.waitFor();
    await page.mouse.click(5, 5); // the backdrop, outside the panel
    assert.equal(await page.isVisible('#modal'), false);
    await cardOf(page, 'Atelier').locator('text=Dossier').click();
    await modal.locator('h2').click(); // inside the panel: stays open
    assert.equal(await page.isVisible('#modal'), true);
    await page.evaluate(() => document.querySelector('nav button[data-view="tools"]').click());
    assert.equal(await page.isVisible('#modal'), false);
    await S.assertClean(t, server);
    await t.context.close();
  });

  it('shows a never audited site with its first-audit note and an empty page table', async () => {
    const t = await S.openPage(browser, server);
    await cardOf(t.page, 'Comptoir').locator('text=Dossier').click();
    await t.page.locator('#modal.show').waitFor();
    const items = await t.page.locator('ul.changes li').allTextContents();
    assert.equal(items.length, 1);
    assert.match(items[0], /^incomparable — Aucun audit encore\. Lancez un premier audit\./);
    const cells = await t.page.locator('table.pages tbody td').evaluateAll((c) => c.map((x) => [x.textContent, x.colSpan]));
    assert.deepEqual(cells, [['—', 3]]);
    await t.context.close();
  });

  it('downloads both exports under the names the server gives', async () => {
    const t = await S.openPage(browser, server);
    const { page } = t;
    await cardOf(page, 'Atelier').locator('text=Dossier').click();
    for (const ext of ['md', 'json']) {
      const direct = await S.request(server.port, { path: `/api/sites/${atelier}/export.${ext}` });
      assert.equal(direct.status, 200, direct.text);
      const name = /filename="([^"]+)"/.exec(direct.headers['content-disposition'])[1];
      assert.match(name, new RegExp(`^\\d{8}T\\d{6}Z-atelier\\.exemple\\.fr\\.${ext}$`));
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(`text=Exporter .${ext}`)]);
      assert.equal(download.suggestedFilename(), name);
      const saved = fs.readFileSync(await download.path(), 'utf8');
      assert.equal(saved, direct.text);
      if (ext === 'json') JSON.parse(saved);
      else assert.ok(saved.length > 0);
    }
    // The page itself stayed where it was.
    assert.equal(await page.isVisible('#modal'), true);
    assert.equal(page.url(), server.base + '/');
    await t.context.close();
  });

  it('covers the page with the busy overlay during an audit and reports its failure', async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    const t = await S.openPage(browser, server, { mocks: (page) => page.route('**/api/sites/*/audit', async (route) => { await held; await route.continue(); }) });
    const { page } = t;
    const answer = page.waitForResponse((r) => r.url().endsWith(`/api/sites/${local}/audit`));
    await cardOf(page, 'Boucle').locator('text=Auditer').click();
    const busy = page.locator('#busy');
    await busy.waitFor({ state: 'visible' });
    assert.equal(await busy.textContent(), 'Audit en cours…');
    const cover = await busy.evaluate((b) => { const r = b.getBoundingClientRect(); const s = getComputedStyle(b); return [r.width, r.height, s.position, Number(s.zIndex)]; });
    assert.deepEqual(cover.slice(0, 3), [1280, 800, 'fixed']);
    const spin = await page.$eval('.spin', (s) => { const c = getComputedStyle(s); return [c.width, c.borderTopWidth, c.borderTopColor, c.animationDuration]; });
    assert.deepEqual(spin, ['28px', '3px', 'rgb(34, 211, 238)', '0.8s']);
    // Nothing underneath takes a click while it is shown.
    assert.equal(await page.evaluate(() => document.elementFromPoint(640, 400).closest('#busy') !== null), true);
    release();
    const res = await answer;
    assert.equal(res.status(), 500);
    const { error } = await res.json();
    await busy.waitFor({ state: 'hidden' });
    await S.expectToast(page, error);
    assert.equal(S.sql(server.db, `SELECT count(*) FROM snapshots WHERE site_id=${local};`).trim(), '0');
    await t.context.close();
  });

  it('reports the three scores after an audit, then refreshes; a failed refresh replaces the notice', async () => {
    let homeFails = false;
    const mocks = async (page) => {
      await page.route('**/api/sites/*/audit', (r) => S.json(r, 200, { tech_score: 91, content_score: 0, geo_score: 47, pages: [], contradictions: [], site: {}, snapshot_id: 9 }));
      await page.route('**/api/home', (r) => (homeFails ? S.json(r, 500, { error: 'database: database is locked' }) : r.continue()));
    };
    const t = await S.openPage(browser, server, { mocks });
    const { page } = t;
    // From the dossier: it closes first.
    await cardOf(page, 'Atelier').locator('text=Dossier').click();
    await page.locator('#modal.show').waitFor();
    const homes = t.api('GET', '/api/home').length;
    await page.click('#modal >> text=Auditer');
    await S.expectToast(page, 'Audit 91 / 0 / 47');
    assert.equal(await page.isVisible('#modal'), false);
    await page.locator('#busy').waitFor({ state: 'hidden' });
    assert.equal(t.api('GET', '/api/home').length, homes + 1);
    assert.equal(t.api('POST', `/api/sites/${atelier}/audit`).length, 1);

    homeFails = true;
    await cardOf(page, 'Atelier').locator('text=Auditer').click();
    await S.expectToast(page, 'database: database is locked');
    await page.locator('#busy').waitFor({ state: 'hidden' });
    await t.context.close();
  });

  it('shows the missions view after creating missions, whether the call succeeds or not', async () => {
    const failing = await S.openPage(browser, server, { mocks: (page) => page.route('**/api/sites/*/missions', (r) => S.json(r, 500, { error: 'database: disk I/O error' })) });
    await cardOf(failing.page, 'Atelier').locator('text=Créer missions').click();
    await S.expectToast(failing.page, 'database: disk I/O error');
    await S.expectView(failing.page, 'Missions');
    await failing.context.close();

    const t = await S.openPage(browser, server);
    const { page } = t;
    // Never audited: nothing to create, still a success.
    await cardOf(page, 'Comptoir').locator('text=Créer missions').click();
    await S.expectToast(page, 'Missions à jour');
    await S.expectView(page, 'Missions');
    assert.equal(S.sql(server.db, `SELECT count(*) FROM missions WHERE site_id=${comptoir};`).trim(), '0');

    await page.click('nav >> text=Sites');
    await cardOf(page, 'Atelier').locator('text=Créer missions').click();
    await S.expectToast(page, 'Missions à jour');
    await S.expectView(page, 'Missions');
    const stored = Number(S.sql(server.db, `SELECT count(*) FROM missions WHERE site_id=${atelier};`).trim());
    assert.ok(stored > 0, 'the change of /tarifs makes a mission');
    assert.equal(await page.locator('.mission').count(), stored);

    await page.click('nav >> text=Sites');
    await cardOf(page, 'Atelier').locator('text=Dossier').click();
    await page.click('#modal >> text=Créer les missions');
    await S.expectToast(page, 'Missions créées');
    await page.locator('#modal').waitFor({ state: 'hidden' });
    await S.expectView(page, 'Missions');
    await S.assertClean(t, server);
    await t.context.close();
  });
});
