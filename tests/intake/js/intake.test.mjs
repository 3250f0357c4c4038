// What pages connected over Socket.IO see of a race: the pushes of the
// intake in order, with their exact payloads, and only for what was stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { io } from 'socket.io-client';

const EVENT = 1767225600000; // 2026-01-01 00:00 UTC

// The server of tests/intake/intake_server.cpp, started with a fresh database.
class Server {
  async start() {
    this.process = spawn(process.env.INTAKE_SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.process.stdout })[Symbol.asyncIterator]();
    const { value } = await this.lines.next();
    Object.assign(this, JSON.parse(value));
  }
  get url() { return `http://127.0.0.1:${this.port}`; }
  stop() { this.process.stdin.end(); }

  async post(body) {
    const response = await fetch(`${this.url}/api/v2/events`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    return { status: response.status, text: await response.text() };
  }
  // Rows of a query, as objects keyed by column name.
  rows(sql) {
    const out = execFileSync('psql', ['-X', '-At', this.database, '-c',
      `SELECT coalesce(json_agg(t), '[]'::json) FROM (${sql}) AS t`]);
    return JSON.parse(out.toString());
  }
}

// A page listening on "/": keeps every event it receives with its arguments.
class Page {
  constructor(url, transports) {
    this.received = [];
    this.waiters = [];
    this.socket = io(url, { transports, forceNew: true, reconnection: false });
    this.socket.onAny((name, ...args) => {
      this.received.push([name, ...args]);
      this.waiters = this.waiters.filter((w) => !w());
    });
  }
  connected() {
    return new Promise((resolve, reject) => {
      if (this.socket.connected) return resolve();
      this.socket.once('connect', resolve);
      this.socket.once('connect_error', reject);
    });
  }
  // Resolves once `name` has arrived `count` times in all.
  until(name, count = 1) {
    return new Promise((resolve) => {
      const done = () => {
        if (this.received.filter(([n]) => n === name).length < count) return false;
        resolve();
        return true;
      };
      if (!done()) this.waiters.push(done);
    });
  }
  close() { this.socket.close(); }
}

const setActiveTrack = (id, name, length) => ({
  time: 1, event_type: 'util.set_active_track', event_data: { id, name, length },
});
const startEvent = (id, type, track) => ({
  time: id, event_type: 'event.start', event_data: { type, track, event_id: id },
});
const changeStatus = (time, data) => ({ time, event_type: 'event.change_status', event_data: data });
const lapUpdate = ({ driver, car, lap, time, sectors = [], speed, name = `Driver ${driver}`, startNo = null }) => ({
  time: 1,
  event_type: 'ui.lap_update',
  event_data: {
    controller_id: '1', lap, laptime: '', laptime_raw: time,
    sector_1_raw: sectors[0] ?? null, sector_2_raw: sectors[1] ?? null, sector_3_raw: sectors[2] ?? null,
    driver_data: { id: driver, name, start_no: startNo, start_no_text_style: startNo === null ? null : 'normal' },
    car_data: { id: car, name: `Car ${car}`, speed },
  },
});

const driverInfo = (id, name, car, category, startNo = null) => ({
  id, name, name_short: null, picture: null, start_no: startNo, start_no_color_background: null,
  start_no_color_text: null, start_no_color_border: null, start_no_text_style: startNo === null ? null : 'Normal',
  car, category, points: 0,
});
const lapRecord = (driver, lap, sectorTimes, total) => ({
  event_id: EVENT, lap, driver_id: driver, sector_times: sectorTimes, total_time: total,
});
const best = (name, { driver, car, speed, lap, sector, time }) => [name, {
  track: 5, event: EVENT, speed, driver, sector, lap, time, car,
}];

const server = new Server();
let pages = [];
before(async () => {
  await server.start();
  pages = [new Page(server.url, ['websocket']), new Page(server.url, ['polling', 'websocket'])];
  await Promise.all(pages.map((page) => page.connected()));
});
after(() => {
  pages.forEach((page) => page.close());
  server.stop();
});

test('a race reaches every page in order, announced only after it is stored', async () => {
  const expected = [];
  const post = async (body, status = 200) => {
    const answer = await server.post(body);
    assert.equal(answer.status, status, `${JSON.stringify(body)} answered ${answer.text}`);
  };

  await post(setActiveTrack(5, 'Raceway', '2.25'));
  expected.push(['new_track', 5]);

  await post(startEvent(EVENT, 'race', { id: 5, name: 'Raceway' }));
  expected.push(['new_event', {
    id: EVENT, alias: 'Race 2026/01/01 00:00', type: 'race', track_id: 5, driver_ids: null, season_id: null,
  }]);
  await post(startEvent(EVENT, 'race', { id: 5, name: 'Raceway' }), 409);

  await post(changeStatus(EVENT + 1, { new: 'starting', event_id: EVENT }));
  await post(changeStatus(EVENT + 2, { old: 'starting', new: 'running' }));
  expected.push(['event_state', { time: EVENT + 1, state: 'starting' }]);
  expected.push(['event_state', { time: EVENT + 2, state: 'running' }]);

  // First lap of driver 1: new car and driver, empty best tables.
  await post(lapUpdate({ driver: 1, car: 1, lap: 1, time: 30000, sectors: [10000, 9000, 11000], speed: 5,
    name: 'Ann', startNo: 7 }));
  expected.push(['added_driver', driverInfo(1, 'Ann', 1, 'B', 7)]);
  expected.push(['new_lap', lapRecord(1, 1, [10000, 9000, 11000], 30000)]);
  for (const name of ['track_best', 'event_best', 'driver_best_event']) {
    [30000, 10000, 9000, 11000].forEach((time, sector) =>
      expected.push(best(name, { driver: 1, car: 1, speed: 'B', lap: 1, sector, time })));
  }

  // Driver 2 with a car of another category, no sector times.
  await post(lapUpdate({ driver: 2, car: 2, lap: 1, time: 31000, speed: 12 }));
  expected.push(['added_driver', driverInfo(2, 'Driver 2', 2, 'S')]);
  expected.push(['new_lap', lapRecord(2, 1, [31000], 31000)]);
  for (const name of ['track_best', 'event_best', 'driver_best_event']) {
    expected.push(best(name, { driver: 2, car: 2, speed: 'S', lap: 1, sector: 0, time: 31000 }));
  }

  // Driver 1 again: faster lap and second sector; the first sector is slower, the third equal.
  await post(lapUpdate({ driver: 1, car: 1, lap: 2, time: 29500, sectors: [10100, 8400, 11000], speed: 5 }));
  expected.push(['new_lap', lapRecord(1, 2, [10100, 8400, 11000], 29500)]);
  for (const name of ['track_best', 'event_best', 'driver_best_event']) {
    expected.push(best(name, { driver: 1, car: 1, speed: 'B', lap: 2, sector: 0, time: 29500 }));
    expected.push(best(name, { driver: 1, car: 1, speed: 'B', lap: 2, sector: 2, time: 8400 }));
  }

  // Driver 3 takes over car 1: slower than its bests, but the driver's own first best.
  await post(lapUpdate({ driver: 3, car: 1, lap: 1, time: 31000, speed: 5 }));
  expected.push(['added_driver', driverInfo(3, 'Driver 3', 1, 'B')]);
  expected.push(['new_lap', lapRecord(3, 1, [31000], 31000)]);
  expected.push(best('driver_best_event', { driver: 3, car: 1, speed: 'B', lap: 1, sector: 0, time: 31000 }));

  // A repeated lap is refused and announced to nobody.
  await post(lapUpdate({ driver: 3, car: 1, lap: 1, time: 20000, speed: 5 }), 409);
  // So are texts holding the NUL character.
  await post(lapUpdate({ driver: 4, car: 4, lap: 1, time: 30000, speed: 5, name: 'A\u0000B' }), 400);
  await post(setActiveTrack(6, 'Oval\u0000', '1'), 400);

  await post(changeStatus(EVENT + 3, { old: 'running' }));
  expected.push(['event_state', { time: EVENT + 3, state: 'ended' }]);
  await post(lapUpdate({ driver: 1, car: 1, lap: 3, time: 28000, speed: 5 }), 409);

  // The last push: whatever came before it has arrived too.
  await post(setActiveTrack(5, 'Raceway', '2.25'));
  expected.push(['new_track', 5]);
  await Promise.all(pages.map((page) => page.until('new_track', 2)));
  for (const page of pages) {
    assert.deepEqual(page.received, expected);
    assert.equal(JSON.stringify(page.received), JSON.stringify(expected)); // keys in their order too
  }

  assert.deepEqual(server.rows('SELECT length, sectors FROM tracks WHERE id = 5'), [{ length: 23, sectors: 3 }]);
  assert.deepEqual(server.rows('SELECT driver_ids FROM events'), [{ driver_ids: [1, 2, 3] }]);
  assert.deepEqual(server.rows('SELECT driver_id, lap FROM laps ORDER BY driver_id, lap'),
    [{ driver_id: 1, lap: 1 }, { driver_id: 1, lap: 2 }, { driver_id: 2, lap: 1 }, { driver_id: 3, lap: 1 }]);
  assert.deepEqual(server.rows('SELECT old, new FROM event_state_history ORDER BY time'), [
    { old: null, new: 'starting' }, { old: 'starting', new: 'running' }, { old: 'running', new: 'ended' },
  ]);
});
