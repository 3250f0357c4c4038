// Time from a lap's POST until every one of many connected pages has its
// "new_lap": pages are spread over worker processes (one event loop cannot
// take a thousand sockets without adding its own delay); the clocks agree, as
// all read the system's monotonic clock.
//
//   node pages.mjs <port> <pages> <laps> <event id> <driver id>
import { fork } from 'node:child_process';
import { io } from 'socket.io-client';

const WORKERS = 8;

if (process.argv[2] === 'worker') {
  // A worker: `count` pages; reports once all of them have a lap.
  const [, , , url, countText] = process.argv;
  const count = Number(countText);
  const arrivals = new Map(); // lap -> [pages that have it, time of the last]
  let connected = 0;
  for (let i = 0; i < count; i++) {
    const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
    socket.on('connect', () => { if (++connected === count) process.send({ ready: true }); });
    socket.on('connect_error', (error) => { console.error(error.message); process.exit(1); });
    socket.on('new_lap', (lap) => {
      const now = process.hrtime.bigint();
      const seen = arrivals.get(lap.lap) ?? [0, 0n];
      seen[0] += 1;
      seen[1] = now;
      arrivals.set(lap.lap, seen);
      if (seen[0] === count) {
        process.send({ lap: lap.lap, last: String(now) });
        arrivals.delete(lap.lap);
      }
    });
  }
  process.on('message', (message) => { if (message === 'exit') process.exit(0); });
} else {
  const [, , port, pagesText, lapsText, eventText, driverText] = process.argv;
  const url = `http://127.0.0.1:${port}`;
  const pages = Number(pagesText);
  const laps = Number(lapsText);
  const event = Number(eventText);
  const driver = Number(driverText);

  const post = async (body) => {
    const response = await fetch(`${url}/api/v2/events`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    await response.text();
    if (response.status !== 200) throw new Error(`answered ${response.status}`);
  };

  const workers = [];
  const reports = new Map(); // lap -> times at which workers had it
  let ready = 0;
  let onReport = () => {};
  await new Promise((resolve) => {
    for (let w = 0; w < WORKERS; w++) {
      const share = Math.floor(pages / WORKERS) + (w < pages % WORKERS ? 1 : 0);
      const worker = fork(new URL(import.meta.url).pathname, ['worker', url, String(share)]);
      worker.on('message', (message) => {
        if (message.ready) { if (++ready === WORKERS) resolve(); return; }
        const times = reports.get(message.lap) ?? [];
        times.push(BigInt(message.last));
        reports.set(message.lap, times);
        onReport();
      });
      workers.push(worker);
    }
  });

  await post({ time: event, event_type: 'event.start', event_data: { type: 'race', track: { id: 1, name: 'Home' }, event_id: event } });
  const latencies = [];
  for (let lap = 1; lap <= laps; lap++) {
    const all = new Promise((resolve) => {
      onReport = () => { if ((reports.get(lap) ?? []).length === WORKERS) resolve(); };
    });
    const start = process.hrtime.bigint();
    await post({
      time: 1, event_type: 'ui.lap_update', event_data: {
        controller_id: '1', lap, laptime: '', laptime_raw: 30000 + lap, sector_1_raw: 10000, sector_2_raw: 10000,
        sector_3_raw: 10000 + lap, driver_data: { id: driver, name: 'Bench' }, car_data: { id: driver, name: 'Bench', speed: 5 },
      },
    });
    await all;
    const last = reports.get(lap).reduce((a, b) => (a > b ? a : b));
    latencies.push(Number(last - start) / 1e6);
    reports.delete(lap);
  }
  latencies.sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  console.log(`pages=${pages} laps=${laps} new_lap_to_all_pages_ms median=${at(0.5).toFixed(2)} ` +
    `p99=${at(0.99).toFixed(2)} max=${latencies[latencies.length - 1].toFixed(2)}`);
  workers.forEach((worker) => worker.send('exit'));
}
