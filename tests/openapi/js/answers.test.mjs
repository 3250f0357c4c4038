// The served document tells the truth about the answers: on a seeded
// database, every operation is asked for each kind of answer it gives
// (ordinary, empty, null, refused, failed), and each answer's status must be
// listed for the operation and its body must validate, as JSON Schema
// 2020-12, against the schema documented for its content type.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Server } from './server.mjs';

import { Ajv2020 } from 'ajv/dist/2020.js';

const EVENT = 1767225600000; // 2026-01-01 00:00 UTC
const DOCUMENT = 'urn:velmora:openapi';
// Listed by the document although no request gets them.
const NEVER_ANSWERED = ['api_get_lap 404', 'api_get_laps 404', 'get_event_best 404', 'get_tracks 404'];

const server = new Server();
let document;
let ajv;

const lap = (driver, car, number, time) => ({
  time: EVENT + number, event_type: 'ui.lap_update',
  event_data: {
    controller_id: String(driver), lap: number, laptime: String(time / 1000), laptime_raw: time,
    sector_1_raw: time / 2, sector_2_raw: time / 4, sector_3_raw: time / 4,
    driver_data: { id: driver, name: `Driver ${driver}` }, car_data: { id: car, name: `Car ${car}`, speed: 12 },
  },
});

// A season, a race on track 1 with two drivers' laps (so also their cars and
// the bests), an event without a driver list and one listing a driver that
// has no record.
async function seed() {
  server.execute('INSERT INTO seasons (id, title, start_date) VALUES (1, \'2026\', 0)');
  const bodies = [
    { time: EVENT, event_type: 'event.start', event_data: { type: 'race', track: { id: 1, name: 'Home' }, event_id: EVENT } },
    lap(1, 10, 1, 30000), lap(2, 11, 1, 31000), lap(1, 10, 2, 29000),
  ];
  for (const body of bodies) assert.equal((await server.post(body)).status, 200, JSON.stringify(body));
  server.execute(`INSERT INTO events (id, alias, type, track_id, driver_ids) VALUES
    (4000, 'No list', 'race', 1, NULL), (5000, 'Unknown driver', 'race', 1, '{99}')`);
}

// Each case asks one operation (by its id) for one answer: `away` names a
// table renamed away for the request, so that the request fails.
const asJson = { 'content-type': 'application/json' };
const cases = [
  { op: 'post', body: '{"time":1,"event_type":"ui.reset"}', headers: asJson },
  { op: 'post', body: '{"time":1', headers: asJson },
  { op: 'post', body: JSON.stringify({ time: EVENT, event_type: 'event.start',
    event_data: { type: 'race', track: { id: 1, name: 'Home' }, event_id: EVENT } }), headers: asJson },
  { op: 'post', body: '{"time":1,"event_type":"ui.reset"}', headers: { 'content-type': 'text/plain' } },
  { op: 'post', body: '{"time":1,"event_type":"no.such_tag"}', headers: asJson },
  { op: 'post', body: JSON.stringify({ time: 1, event_type: 'event.start',
    event_data: { type: 'race', track: { id: 1, name: 'Home' }, event_id: EVENT + 1 } }), headers: asJson, away: 'seasons' },

  { op: 'get_event', target: '/api/v2/events' },
  { op: 'get_event', target: '/api/v2/events?season=99' },
  { op: 'get_event', target: '/api/v2/events?page=x' },
  { op: 'get_event', target: '/api/v2/events', away: 'events' },
  { op: 'get_event_v3', target: `/api/v3/event?id=${EVENT}` },
  { op: 'get_event_v3', target: '/api/v3/event?id=1' },
  { op: 'get_event_v3', target: '/api/v3/event' },
  { op: 'get_event_v3', target: `/api/v3/event?id=${EVENT}`, away: 'laps' },
  { op: 'get_event_v4', target: `/api/v4/event?id=${EVENT}` },
  { op: 'get_event_v4', target: '/api/v4/event?id=x' },
  { op: 'get_event_v4', target: '/api/v4/event?id=5000' },
  { op: 'get_event_v4', target: '/api/v4/event?id=4000' },
  { op: 'get_event_v4', target: '/api/v4/event?id=1' },
  { op: 'get_event_v4', target: `/api/v4/event?id=${EVENT}`, away: 'event_best' },
  { op: 'get_event_standings', target: `/api/v3/event/${EVENT}/standings` },
  { op: 'get_event_standings', target: '/api/v3/event/1/standings' },
  { op: 'get_event_standings', target: '/api/v3/event/x/standings' },
  { op: 'get_event_standings', target: `/api/v3/event/${EVENT}/standings`, away: 'events' },
  { op: 'tv_data', target: '/api/v2/tv_data' },
  { op: 'tv_data', target: '/api/v2/tv_data', away: 'tracks' },
  { op: 'get_track_best', target: '/api/v2/track_best?track=1' },
  { op: 'get_track_best', target: '/api/v2/track_best?track=99' },
  { op: 'get_track_best', target: '/api/v2/track_best?category=s' },
  { op: 'get_track_best', target: '/api/v2/track_best', away: 'track_best' },
  { op: 'get_driver_best', target: '/api/v2/driver_best?driver=1' },
  { op: 'get_driver_best', target: '/api/v2/driver_best?driver=99' },
  { op: 'get_driver_best', target: '/api/v2/driver_best' },
  { op: 'get_driver_best', target: '/api/v2/driver_best?driver=1', away: 'driver_best' },
  { op: 'api_get_lap', target: `/api/v2/lap?event=${EVENT}&driver=1&lap=2` },
  { op: 'api_get_lap', target: `/api/v2/lap?event=${EVENT}&driver=1&lap=9` },
  { op: 'api_get_lap', target: '/api/v2/lap?event=1&driver=1' },
  { op: 'api_get_lap', target: `/api/v2/lap?event=${EVENT}&driver=1&lap=2`, away: 'laps' },
  { op: 'get_event_best', target: `/api/v2/event_best?event=${EVENT}` },
  { op: 'get_event_best', target: '/api/v2/event_best?event=1' },
  { op: 'get_event_best', target: '/api/v2/event_best?event=1&count=x' },
  { op: 'get_event_best', target: `/api/v2/event_best?event=${EVENT}`, away: 'event_best' },
  { op: 'get_track', target: '/api/v2/track?track=1' },
  { op: 'get_track', target: '/api/v2/track?track=99' },
  { op: 'get_track', target: '/api/v2/track?track=40000' },
  { op: 'get_track', target: '/api/v2/track?track=1', away: 'events' },
  { op: 'get_tracks', target: '/api/v2/tracks' },
  { op: 'get_tracks', target: '/api/v2/tracks', away: 'tracks' },
  { op: 'api_get_laps', target: `/api/v2/laps?event=${EVENT}&limit=2&page=1` },
  { op: 'api_get_laps', target: '/api/v2/laps?event=1' },
  { op: 'api_get_laps', target: '/api/v2/laps?limit=-1' },
  { op: 'api_get_laps', target: '/api/v2/laps', away: 'laps' },
  { op: 'get_all', target: '/api/v2/drivers' },
  { op: 'get_all', target: '/api/v2/drivers', away: 'drivers' },
  { op: 'get_season', target: '/api/v2/season' },
  { op: 'get_season', target: '/api/v2/season?id=99' },
  { op: 'get_season', target: '/api/v2/season?id=' },
  { op: 'get_season', target: '/api/v2/season', away: 'seasons' },
  { op: 'get_standings', target: '/api/v2/season/standings' },
  { op: 'get_standings', target: '/api/v2/season/standings?id=99' },
  { op: 'get_standings', target: '/api/v2/season/standings?id=1&id=2' },
  { op: 'get_standings', target: '/api/v2/season/standings', away: 'laps' },
  { op: 'get_car', target: '/api/v1/car?id=10' },
  { op: 'get_car', target: '/api/v1/car?id=99' },
  { op: 'get_car', target: '/api/v1/car?id=1.5' },
  { op: 'get_car', target: '/api/v1/car?id=10', away: 'cars' },
];

// Every operation with its path and method, by operation id.
function operations() {
  const byId = new Map();
  for (const [path, item] of Object.entries(document.paths)) {
    for (const [method, operation] of Object.entries(item)) byId.set(operation.operationId, { path, method, operation });
  }
  return byId;
}

const pointer = (...keys) => keys.map((key) => encodeURIComponent(key.replaceAll('~', '~0').replaceAll('/', '~1')))
  .join('/');

// Checks one answer of an operation against the document; gives what failed, or nothing.
function mismatch({ path, method, operation }, answer) {
  const status = String(answer.status);
  const response = operation.responses[status];
  if (!response) return `status ${status} is not listed`;
  // The handlers' own short answers may come without a Content-Type; a body
  // is then read as the plain text that the document gives for them.
  const mediaType = answer.type?.split(';')[0].trim() ?? (answer.text === '' ? null : 'text/plain');
  if (mediaType === null) return response.content ? 'an empty answer is documented with content' : null;
  if (!response.content?.[mediaType]) return `${status} is not documented as ${mediaType}`;
  const validate = ajv.getSchema(
    `${DOCUMENT}#/${pointer('paths', path, method, 'responses', status, 'content', mediaType, 'schema')}`);
  const body = mediaType === 'application/json' ? JSON.parse(answer.text) : answer.text;
  return validate(body) ? null : `${status} ${mediaType}: ${JSON.stringify(validate.errors)}`;
}

before(async () => {
  await server.start();
  document = JSON.parse((await server.get('/api/openapi.json')).text);
  // A pair is written as two "prefixItems" with "items" false, without
  // "minItems": a loose tuple, which the validator would otherwise report.
  ajv = new Ajv2020({ allowUnionTypes: true, strictTuples: false });
  // The keywords of the document around its schemas, which the validator
  // does not look into beyond resolving the references.
  for (const keyword of Object.keys(document)) ajv.addKeyword({ keyword });
  ajv.addFormat('int32', { type: 'number', validate: (n) => Number.isInteger(n) && n >= -(2 ** 31) && n < 2 ** 31 });
  // A JSON number arrives as a double: of an int64 only its being whole is checked.
  ajv.addFormat('int64', { type: 'number', validate: Number.isInteger });
  ajv.addFormat('float', { type: 'number', validate: () => true });
  ajv.addSchema(document, DOCUMENT);
  await seed();
});
after(() => server.stop());

test('every answer that a request gets is documented for its operation, with its schema', async () => {
  const byId = operations();
  const answered = new Set();
  const failures = [];
  const check = (id, request, answer) => {
    answered.add(`${id} ${answer.status}`);
    const wrong = mismatch(byId.get(id), answer);
    if (wrong) failures.push(`${id} ${request}: ${wrong} (${answer.text.slice(0, 200)})`);
  };

  for (const c of cases) {
    const { path, method } = byId.get(c.op);
    const target = c.target ?? path;
    if (c.away) server.execute(`ALTER TABLE ${c.away} RENAME TO away`);
    try {
      check(c.op, target, await server.request(method.toUpperCase(), target, { headers: c.headers, body: c.body }));
    } finally {
      if (c.away) server.execute(`ALTER TABLE away RENAME TO ${c.away}`);
    }
  }
  // What every route answers before its handler runs: a body over the size
  // limit (refused on its declared length), and a chunked body that cannot
  // be read.
  for (const [id, { path, method }] of byId) {
    const start = `${method.toUpperCase()} ${path.replace('{id}', String(EVENT))} HTTP/1.1\r\nHost: test\r\n`;
    check(id, 'with a long body',
      await server.raw(`${start}Content-Type: application/json\r\nContent-Length: 3000000\r\n\r\n`));
    check(id, 'with a broken chunked body',
      await server.raw(`${start}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n`));
  }

  assert.deepEqual(failures, []);
  // Every status the document lists is answered to some request.
  const listed = [...byId].flatMap(([id, { operation }]) => Object.keys(operation.responses).map((s) => `${id} ${s}`));
  assert.deepEqual(listed.filter((entry) => !answered.has(entry)).sort(), NEVER_ANSWERED);
});
