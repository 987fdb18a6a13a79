// The layouts at wide, middle and narrow widths, the look the page promises
// (colours, radii, type), and screenshots at 1280 and 800 pixels checked for
// real rendering.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const S = require('./support');

function seed(db) {
  const a = S.addSite(db, { name: 'Atelier Quelvian', origin: 'https://atelier.exemple.fr' });
  const p = (status) => [{ url: 'https://atelier.exemple.fr/', status: 200, title: 'Atelier', word_count: 640 },
    { url: 'https://atelier.exemple.fr/tarifs', status, title: 'Tarifs', word_count: 210 }];
  S.addSnapshot(db, a, { created_at: '2026-12-01T09:00:00Z', pages: p(200) });
  S.addSnapshot(db, a, { created_at: '2026-12-02T09:00:00Z', tech: 88, content: 67, geo: 41, pages: p(404) });
  S.vx(db, 'add', 'Blog technique', 'https://blog.exemple.fr', '--important', '/llms.txt');
  S.addMission(db, { site_id: a, title: 'Rétablir la page /tarifs', body_md: '# Mission\n## Constat\nLa page /tarifs répond 404 depuis le dernier audit.\nElle répondait 200 avant.\n## Action\nRépublier.' });
}

// Geometry of the main blocks in the current viewport.
function geometry(page) {
  return page.evaluate(() => {
    const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, bottom: r.bottom }; };
    const side = document.getElementById('side');
    const cs = getComputedStyle(side);
    return {
      side: { display: cs.display, position: cs.position, ...box(side) },
      menu: getComputedStyle(document.getElementById('menu')).display,
      figs: [...document.querySelectorAll('.fig')].map(box),
      sections: [...document.querySelectorAll('.cols > section')].map(box),
    };
  });
}

// Share of pixels that differ from the background and number of distinct
// colours, read back through a canvas in a blank page.
async function pixelStats(browser, file) {
  const page = await browser.newPage();
  const data = fs.readFileSync(file).toString('base64');
  const stats = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let off = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      if (Math.abs(d[i] - 5) + Math.abs(d[i + 1] - 6) + Math.abs(d[i + 2] - 12) > 24) off++;
    }
    return { width: c.width, height: c.height, colours: colours.size, share: off / (d.length / 4) };
  }, data);
  await page.close();
  return stats;
}

describe('layout and look', () => {
  let server, browser;
  before(async () => {
    server = await S.startDashboard();
    seed(server.db);
    browser = await S.launch();
    fs.mkdirSync(S.SHOTS, { recursive: true });
  });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('puts figures in four columns and the home sections side by side when wide', async () => {
    const t = await S.openPage(browser, server, { width: 1280, height: 800 });
    const g = await geometry(t.page);
    assert.equal(g.side.display, 'flex');
    assert.equal(g.side.w, 240);
    assert.equal(g.menu, 'none');
    assert.equal(new Set(g.figs.map((f) => f.y)).size, 1, 'one row of figures');
    assert.equal(new Set(g.figs.map((f) => f.x)).size, 4);
    assert.equal(g.sections[0].y, g.sections[1].y, 'sections side by side');
    assert.ok(Math.abs(g.sections[0].w / g.sections[1].w - 1.15 / 0.85) < 0.05, 'width ratio');
    await t.context.close();
  });

  it('uses two columns of figures and stacks the sections below 1,100 pixels', async () => {
    for (const width of [1099, 900]) {
      const t = await S.openPage(browser, server, { width, height: 800 });
      const g = await geometry(t.page);
      assert.equal(g.side.display, 'flex', `side panel at ${width}`);
      assert.equal(g.menu, 'none');
      assert.equal(new Set(g.figs.map((f) => f.y)).size, 2, `two rows of figures at ${width}`);
      assert.equal(new Set(g.figs.map((f) => f.x)).size, 2);
      assert.ok(g.sections[1].y >= g.sections[0].bottom, `stacked at ${width}`);
      await t.context.close();
    }
  });

  it('hides the side panel below 900 pixels behind a Menu drawer', async () => {
    const t = await S.openPage(browser, server, { width: 899, height: 900 });
    const { page } = t;
    let g = await geometry(page);
    assert.equal(g.side.display, 'none');
    assert.notEqual(g.menu, 'none');
    assert.equal(await page.textContent('#menu'), 'Menu');
    await page.click('#menu');
    g = await geometry(page);
    assert.deepEqual([g.side.display, g.side.position, g.side.x, g.side.y, g.side.w, g.side.h], ['flex', 'fixed', 0, 0, 240, 900]);
    await page.mouse.click(600, 500);
    assert.equal((await geometry(page)).side.display, 'none', 'a click beside the drawer closes it');
    await page.click('#menu');
    assert.equal((await geometry(page)).side.display, 'flex');
    await page.click('nav >> text=Missions');
    assert.equal((await geometry(page)).side.display, 'none', 'navigation closes the drawer');
    await S.expectView(page, 'Missions');
    await t.context.close();
  });

  it('keeps the dossier within 640 pixels, or 92 % of a narrow window, and 80 % of the height', async () => {
    for (const [width, height, want] of [[1280, 800, 640], [500, 700, 460]]) {
      const t = await S.openPage(browser, server, { width, height });
      await t.page.locator('.card', { hasText: 'Atelier Quelvian' }).first().locator('text=Dossier').click();
      await t.page.locator('#modal.show').waitFor();
      const box = await t.page.locator('#dialog').boundingBox();
      assert.ok(Math.abs(box.width - want) < 1, `width ${box.width} at ${width}`);
      assert.ok(box.height <= height * 0.8 + 0.5, `height ${box.height} at ${height}`);
      await t.context.close();
    }
  });

  it('draws with the colours, type and radii of the look', async () => {
    const t = await S.openPage(browser, server);
    const look = await t.page.evaluate(() => {
      const s = (sel) => getComputedStyle(document.querySelector(sel));
      const primary = document.querySelector('.card .primary');
      primary.disabled = true;
      const disabled = getComputedStyle(primary).opacity;
      primary.disabled = false;
      return {
        body: [s('body').fontSize, s('body').lineHeight, s('body').fontFamily.split(',')[0], s('body').backgroundColor, s('body').color],
        panel: [s('.panel').backgroundColor, s('.panel').borderTopWidth, s('.panel').borderTopColor, s('.panel').borderTopLeftRadius],
        card: s('.card').borderTopLeftRadius,
        primary: [s('.card .primary').backgroundImage.startsWith('linear-gradient'), s('.card .primary').color, s('.card .primary').borderTopLeftRadius],
        secondary: [s('.card .secondary').backgroundColor, s('.card .secondary').color],
        disabled,
        logo: [s('.logo').width, s('.logo').height, s('.logo').color, document.querySelector('.logo').textContent.length],
        brand: document.querySelector('.brand h1').textContent,
        version: document.querySelector('.brand .small').textContent,
        hint: document.querySelector('.hint').textContent,
        live: [document.querySelector('.live').textContent, getComputedStyle(document.querySelector('.live i')).backgroundColor],
        nav: [...document.querySelectorAll('nav button')].map((b) => b.textContent),
        title: document.title,
        viewport: document.querySelector('meta[name=viewport]').content,
      };
    });
    assert.deepEqual(look, {
      body: ['15px', '21.75px', 'Inter', 'rgb(5, 6, 12)', 'rgb(238, 244, 255)'],
      panel: ['rgba(16, 18, 32, 0.78)', '1px', 'rgba(255, 255, 255, 0.08)', '18px'],
      card: '16px',
      primary: [true, 'rgb(4, 16, 24)', '10px'],
      secondary: ['rgba(0, 0, 0, 0)', 'rgb(34, 211, 238)'],
      disabled: '0.5',
      logo: ['34px', '34px', 'rgb(4, 16, 24)', 2],
      brand: 'Quelvian Vantorix',
      version: 'logiciel local · 0.1.0',
      hint: "Les scores mesurent des fondations observables. Pas le trafic Google, pas les citations ChatGPT. Vantorix n'écrit pas sur vos sites.",
      live: ['données sur cette machine', 'rgb(74, 222, 128)'],
      nav: ['À traiter', 'Sites', 'Missions', 'Ajouter un site', 'Outils GEO'],
      title: 'Quelvian Vantorix',
      viewport: 'width=device-width, initial-scale=1',
    });
    const widths = [];
    for (const view of ['Ajouter un site', 'Outils GEO']) {
      await t.page.click(`nav >> text=${view}`);
      widths.push(await t.page.$eval('#view section', (e) => [getComputedStyle(e).maxWidth, e.getBoundingClientRect().width]));
    }
    assert.deepEqual(widths, [['560px', 560], ['760px', 760]]);
    // Panels, site cards and missions alike: panel colour, line border, their
    // radius and a background blur; fields round like buttons.
    const surface = (sel) => t.page.$eval(sel, (e) => {
      const s = getComputedStyle(e);
      return [s.backgroundColor, s.borderTopWidth, s.borderTopColor, s.borderTopLeftRadius, /blur\(/.test(s.backdropFilter)];
    });
    const surfaces = {};
    await t.page.click('nav >> text=Sites');
    surfaces.panel = await surface('#view section.panel');
    surfaces.card = await surface('#view .card');
    await t.page.click('nav >> text=Missions');
    surfaces.mission = await surface('#view .mission');
    const line = ['rgba(16, 18, 32, 0.78)', '1px', 'rgba(255, 255, 255, 0.08)'];
    assert.deepEqual(surfaces, { panel: [...line, '18px', true], card: [...line, '16px', true], mission: [...line, '16px', true] });
    await t.page.click('nav >> text=Ajouter un site');
    assert.equal(await t.page.$eval('#view input', (e) => getComputedStyle(e).borderTopLeftRadius), '10px');
    await t.context.close();
  });

  it('renders real content in screenshots at 1280 and 800 pixels', async () => {
    const shots = [];
    for (const [width, height] of [[1280, 800], [800, 1000]]) {
      const t = await S.openPage(browser, server, { width, height });
      const { page } = t;
      await page.evaluate(() => document.fonts.ready);
      const home = path.join(S.SHOTS, `home-${width}.png`);
      await page.screenshot({ path: home });
      shots.push(home);
      if (width < 900) {
        await page.click('#menu');
        const drawer = path.join(S.SHOTS, `drawer-${width}.png`);
        await page.screenshot({ path: drawer });
        shots.push(drawer);
      }
      await page.click('nav >> text=Missions');
      const missions = path.join(S.SHOTS, `missions-${width}.png`);
      await page.screenshot({ path: missions });
      shots.push(missions);
      await page.click(width < 900 ? '#menu' : 'nav >> text=Sites');
      if (width < 900) await page.click('nav >> text=Sites');
      await page.locator('.card', { hasText: 'Atelier Quelvian' }).locator('text=Dossier').click();
      await page.locator('#modal.show').waitFor();
      const dossier = path.join(S.SHOTS, `dossier-${width}.png`);
      await page.screenshot({ path: dossier });
      shots.push(dossier);
      await S.assertClean(t, server);
      await t.context.close();
    }
    for (const file of shots) {
      const st = await pixelStats(browser, file);
      assert.ok(st.width === 1280 || st.width === 800, file);
      assert.ok(st.colours > 200, `${file}: only ${st.colours} colours`);
      assert.ok(st.share > 0.03, `${file}: ${(st.share * 100).toFixed(1)} % drawn`);
    }
    console.log('screenshots: ' + shots.join(' '));
  });
});
