// The two GEO tools: empty input, the server's refusals (422 with and
// without a reason, 500), answers that are not JSON, and the drawing of a
// kit and of a citability result.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support');

const KIT = {
  success: true, url: 'https://docs.exemple.fr/guide', site_name: 'Docs', score_kit: 0, score_type: 'kit', generated_at: '2026-12-02T09:00:00Z', llm_calls: 0,
  robots: { robots_txt_found: false, all_allowed: false, bots: { 'Applebot-Extended': 'allowed', ClaudeBot: 'blocked', GPTBot: 'allowed' } },
  checklist: [
    { check: 'robots.txt', ok: true, detail: 'robots IA autorisés', impact: 'haut' },
    { check: 'llms.txt', ok: false, detail: 'absent', impact: 'bas', scored: false },
    { check: 'JSON-LD', ok: false, detail: 'aucun bloc', impact: 'haut', scored: true },
  ],
  llms_txt: '# Docs\n\n> Guide\n\n- [Accueil](https://docs.exemple.fr/)',
  schemas: { organization: '{\n  "@type": "Organization"\n}', webpage: '{"@type":"WebPage"}', breadcrumb: '{"@type":"BreadcrumbList"}' },
};

async function toolsPage(browser, server, mocks) {
  const t = await S.openPage(browser, server, { mocks });
  await t.page.click('nav >> text=Outils GEO');
  return t;
}

async function run(page, url, label) {
  await page.fill('#f-url', url);
  await page.click(`#view button:text-is("${label}")`);
}

describe('GEO tools', () => {
  let server, browser;
  before(async () => { server = await S.startDashboard(); browser = await S.launch(); });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('shows its texts and refuses an empty address for both tools without sending', async () => {
    const t = await toolsPage(browser, server);
    const { page } = t;
    assert.equal(await page.textContent('#view h2'), 'Outils GEO (lecture seule, 0 LLM)');
    assert.equal(await page.textContent('#view section > p'), "Kit GEO : robots IA, llms.txt proposé (optionnel, non noté), JSON-LD prêts à coller. Citabilité : 10 contrôles d'étayage sur le HTML de la page.");
    assert.deepEqual(await page.$$eval('#view .row button', (b) => b.map((x) => x.textContent + ':' + x.className)), ['Kit GEO:primary', "Citabilité de l'article:secondary"]);
    for (const label of ['Kit GEO', "Citabilité de l'article"]) {
      for (const url of ['', '  \t ']) {
        await run(page, url, label);
        await S.expectToast(page, 'URL requise.');
        assert.equal(await page.isVisible('#busy'), false);
        await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
      }
    }
    assert.deepEqual(t.seen.requests.filter((r) => r.method === 'POST'), []);
    await t.context.close();
  });

  it('shows the 422 refusals of the kit: the error alone without reason, error — reason with one', async () => {
    const t = await toolsPage(browser, server);
    const { page } = t;
    for (const [typed, reasonExpected] of [['localhost', false], ['  intranet  ', false], ['http://127.0.0.1/', true]]) {
      const sent = JSON.stringify({ url: typed.trim() });
      const direct = await S.request(server.port, { method: 'POST', path: '/api/geo-kit', headers: { 'content-type': 'application/json' }, body: sent });
      assert.equal(direct.status, 422, direct.text);
      const answer = JSON.parse(direct.text);
      assert.equal(answer.success, false);
      if (reasonExpected) assert.ok(typeof answer.reason === 'string' && answer.reason !== '', direct.text);
      else assert.equal(answer.reason, null);
      await run(page, typed, 'Kit GEO');
      await S.expectToast(page, reasonExpected ? `${answer.error} — ${answer.reason}` : answer.error);
      await page.locator('#busy').waitFor({ state: 'hidden' });
      assert.equal(t.api('POST', '/api/geo-kit').at(-1).body, sent);
    }
    assert.equal(await page.textContent('#out'), '');
    await t.context.close();
  });

  it('shows the server error of the citability check', async () => {
    const t = await toolsPage(browser, server);
    const body = JSON.stringify({ url: 'http://127.0.0.1/article' });
    const direct = await S.request(server.port, { method: 'POST', path: '/api/citability', headers: { 'content-type': 'application/json' }, body });
    assert.equal(direct.status, 500, direct.text);
    await run(t.page, 'http://127.0.0.1/article', "Citabilité de l'article");
    await S.expectToast(t.page, JSON.parse(direct.text).error);
    await t.context.close();
  });

  it('draws a kit: heading with 0, robots table, checklist, llms.txt and three JSON-LD boxes', async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    const t = await toolsPage(browser, server, (page) => page.route('**/api/geo-kit', async (r) => { await held; await S.json(r, 200, KIT); }));
    const { page } = t;
    await run(page, ' https://docs.exemple.fr/guide ', 'Kit GEO');
    await page.locator('#busy').waitFor({ state: 'visible' });
    assert.equal(await page.textContent('#busy'), 'Audit en cours…');
    release();
    await page.locator('#out .kit').waitFor();
    assert.equal(await page.isVisible('#busy'), false);
    assert.equal(t.api('POST', '/api/geo-kit')[0].body, '{"url":"https://docs.exemple.fr/guide"}');
    const kit = page.locator('#out .kit');
    assert.equal(await kit.locator('h3').textContent(), 'Docs — score kit 0 / 100');
    assert.deepEqual(await kit.locator('th').allTextContents(), ['Robot IA', 'robots.txt absent']);
    const rows = await kit.locator('tbody tr').evaluateAll((rs) => rs.map((r) => [r.cells[0].textContent, r.cells[1].textContent, !!r.cells[1].querySelector('b')]));
    assert.deepEqual(rows, [['Applebot-Extended', 'autorisé', false], ['ClaudeBot', 'bloqué', true], ['GPTBot', 'autorisé', false]]);
    assert.deepEqual(await kit.locator('ul.checks li').allTextContents(), [
      'OK robots.txt : robots IA autorisés', '— llms.txt : absent (non noté)', '— JSON-LD : aucun bloc']);
    assert.deepEqual(await kit.locator('h4').allTextContents(), ['llms.txt proposé', 'JSON-LD']);
    assert.deepEqual(await kit.locator('pre').allTextContents(), [KIT.llms_txt, KIT.schemas.organization, KIT.schemas.webpage, KIT.schemas.breadcrumb]);
    await t.context.close();
  });

  it('draws citability results and keeps the last result when a later call fails', async () => {
    const answers = [
      [200, { file: 'https://docs.exemple.fr/guide', score: 0, max: 10, ready: false, flags: ['sources', 'tldr'] }],
      [200, { file: 'https://docs.exemple.fr/b', score: 9, max: 10, ready: true, flags: [] }],
      [500, ''],
      [502, '<html>proxy</html>'],
    ];
    const t = await toolsPage(browser, server, (page) => page.route('**/api/citability', (r) => {
      const [status, body] = answers.shift();
      return r.fulfill({ status, contentType: 'application/json', body: typeof body === 'string' ? body : JSON.stringify(body) });
    }));
    const { page } = t;
    await run(page, 'https://docs.exemple.fr/guide', "Citabilité de l'article");
    await page.locator('#out .cita').waitFor();
    assert.equal(await page.textContent('#out h3'), '0 / 10 — à étayer');
    assert.equal(await page.textContent('#out h3 + .mute'), 'https://docs.exemple.fr/guide');
    assert.deepEqual(await page.locator('#out li').allTextContents(), ['sources', 'tldr']);
    await run(page, 'https://docs.exemple.fr/b', "Citabilité de l'article");
    await page.waitForFunction(() => document.querySelector('#out h3').textContent.startsWith('9'));
    assert.equal(await page.textContent('#out h3'), '9 / 10 — prêt (≥ 8)');
    assert.equal(await page.textContent('#out p'), 'Aucun point manquant.');
    assert.equal(await page.locator('#out .cita').count(), 1, 'the new result replaces the old one');
    await run(page, 'https://docs.exemple.fr/c', "Citabilité de l'article");
    await S.expectToast(page, '500');
    await run(page, 'https://docs.exemple.fr/d', "Citabilité de l'article");
    await S.expectToast(page, '<html>proxy</html>');
    await page.locator('#busy').waitFor({ state: 'hidden' });
    assert.equal(await page.textContent('#out h3'), '9 / 10 — prêt (≥ 8)');
    await t.context.close();
  });
});
