// The documentation page in a real browser (Debian's chromium, driven by
// playwright-core): it loads from the server alone with no script error,
// lists every operation of the document, and its "Try it out" sends
// requests that the server answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Server } from './server.mjs';

import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const EVENT = 1767225600000;

const server = new Server();
let profile;
let browser;
let page;
const scriptErrors = [];
const foreignRequests = [];
const assets = [];

before(async () => {
  await server.start();
  profile = mkdtempSync(join(tmpdir(), 'velmora-page-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  page = browser.pages()[0] ?? await browser.newPage();
  page.on('pageerror', (error) => scriptErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') scriptErrors.push(message.text()); });
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (['http:', 'https:', 'ws:', 'wss:'].includes(url.protocol) && url.host !== new URL(server.url).host) {
      foreignRequests.push(request.url());
    }
  });
  page.on('response', (response) => {
    const { pathname } = new URL(response.url());
    if (pathname.startsWith('/api/swagger-ui')) assets.push([pathname, response.headers()['content-type']]);
  });
  await page.goto(`${server.url}/api/swagger-ui`);
  await page.locator('.opblock').first().waitFor();
});

after(async () => {
  await browser?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  server.stop();
});

// The operation's block on the page, opened, with "Try it out" pressed.
async function tryOut(operationId) {
  const block = page.locator(`#operations-default-${operationId}`);
  await block.locator('.opblock-summary-control').click();
  await block.locator('button.try-out__btn').click();
  return block;
}

// Presses "Execute" and gives the status and body that the page shows.
async function execute(block) {
  await block.locator('button.execute').click();
  const answer = block.locator('.live-responses-table .response').first();
  await answer.waitFor();
  // The status cell holds the code, then a note when the document lists no such answer.
  const status = Number(await answer.locator('.response-col_status').evaluate((cell) => cell.firstChild.textContent));
  const body = answer.locator('div:has(> h5:text-is("Response body")) pre');
  return { status, text: (await body.count()) ? await body.innerText() : '' };
}

test('the page loads from the server alone, each file with its content type, without script errors', () => {
  const types = { '.css': 'text/css', '.js': 'text/javascript', '.png': 'image/png' };
  const extension = (path) => path.slice(path.lastIndexOf('.'));
  assert.ok(assets.length >= 7, JSON.stringify(assets));
  for (const [path, type] of assets) {
    assert.equal(type, types[extension(path)] ?? 'text/html; charset=utf-8', path);
  }
  assert.deepEqual(foreignRequests, []);
  assert.deepEqual(scriptErrors, []);
});

test('the page lists every operation of the document', async () => {
  const document = JSON.parse((await server.get('/api/openapi.json')).text);
  const expected = Object.entries(document.paths)
    .flatMap(([path, item]) => Object.keys(item).map((method) => `${method} ${path}`)).sort();
  assert.equal(expected.length, 17);
  const listed = await page.locator('.opblock').evaluateAll((blocks) => blocks.map((block) =>
    `${block.querySelector('.opblock-summary-method').textContent.toLowerCase()} ` +
    `${block.querySelector('.opblock-summary-path').dataset.path}`));
  assert.deepEqual(listed.sort(), expected);
});

test('"Try it out" on the track list shows the stored tracks', async () => {
  assert.equal((await server.post({
    time: 1, event_type: 'util.set_active_track', event_data: { id: 2, name: 'Oval', length: '12.5' },
  })).status, 200);
  const shown = await execute(await tryOut('get_tracks'));
  assert.equal(shown.status, 200);
  const tracks = JSON.parse(shown.text);
  assert.deepEqual(tracks.map(({ id, name }) => ({ id, name })).sort((a, b) => a.id - b.id),
    [{ id: 1, name: 'Home' }, { id: 2, name: 'Oval' }]);
  assert.deepEqual(tracks, JSON.parse((await server.get('/api/v2/tracks')).text));
});

test('a lap update posted from the page reaches the intake: stored, or refused with the reason', async () => {
  assert.equal((await server.post({
    time: EVENT, event_type: 'event.start',
    event_data: { type: 'race', track: { id: 1, name: 'Home' }, event_id: EVENT },
  })).status, 200);
  const lapUpdate = (data) => JSON.stringify({
    time: EVENT + 1, event_type: 'ui.lap_update',
    event_data: {
      controller_id: '1', lap: 1, laptime: '12.3', laptime_raw: 12300, driver_data: { id: 3, name: 'Eva' }, ...data,
    },
  });
  const cases = [
    { body: lapUpdate({ car_data: { id: 4, name: 'Falcon' } }), status: 200, text: '' },
    {
      // Placed at the end of "event_data", which closes at column 167.
      body: lapUpdate({}), status: 422,
      text: 'Failed to deserialize the JSON body into the target type: missing field `car_data` at line 1 column 167',
    },
  ];
  const block = await tryOut('post');
  for (const c of cases) {
    await block.locator('textarea.body-param__text').fill(c.body);
    const shown = await execute(block);
    assert.deepEqual(shown, { status: c.status, text: c.text }, c.body);
  }
  assert.deepEqual(server.rows('SELECT event_id, lap, driver_id, total_time FROM laps'),
    [{ event_id: EVENT, lap: 1, driver_id: 3, total_time: 12300 }]);
});
