// What the server does with its file descriptors: it takes as many pages as
// its hard limit allows, and when descriptors run short, one address holding
// all it can still leaves room for others, and every connection beyond a limit
// is answered at once (a refused handshake, or closed) rather than left waiting.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import http from 'node:http';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import WebSocket from 'ws';
import { io } from 'socket.io-client';

// The address holding all it can. The server listens on it, so connections
// that bind no address of their own come from it: the crowd's bind none, as
// the kernel finds a free port faster on connect than on bind, which counts
// with 10,000 connections and more closed ones waiting out their time.
const CROWD = '127.0.0.1';
const OTHER = '127.0.0.2'; // HTTP clients from elsewhere
const THIRD = '127.0.0.3'; // a socket.io-client page from elsewhere
const SET_TRACK = JSON.stringify({
  time: 1, event_type: 'util.set_active_track', event_data: { id: 1, name: 'Home', length: '1000' },
});

// The server of tests/intake/intake_server.cpp, started by a shell that first
// sets the open-file limit (`ulimit` arguments).
const startServer = async (ulimit) => {
  const child = spawn('sh', ['-c', `ulimit ${ulimit} && exec "$0"`, process.env.INTAKE_SERVER],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const { value } = await createInterface({ input: child.stdout })[Symbol.asyncIterator]().next();
  if (value === undefined) throw new Error(`the intake server under ulimit ${ulimit} did not start`);
  const { port } = JSON.parse(value);
  return {
    port,
    // End of input stops it; one that does not stop is killed, so none is left behind.
    async stop() {
      child.stdin.end();
      const kill = setTimeout(() => child.kill('SIGKILL'), 15000);
      await exited;
      clearTimeout(kill);
    },
  };
};

// A lean page from CROWD: a WebSocket to the hub that joins "/", answers pings
// and notes the "new_track" push. Its outcome is the first answer it gets:
// 'joined', 'refused' (HTTP 400), 'closed', another status or packet, or
// 'timed out' when a `handshakeTimeout` is given and passes.
class Page {
  constructor(port, onOutcome, handshakeTimeout) {
    this.started = performance.now();
    this.onOutcome = onOutcome;
    this.socket = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`,
      { perMessageDeflate: false, handshakeTimeout });
    this.socket.on('message', (data) => {
      const text = data.toString();
      if (text === '2') this.socket.send('3');
      else if (text.startsWith('0{')) this.socket.send('40');
      else if (text.startsWith('40')) this.settle('joined');
      else if (text.startsWith('42["new_track"')) this.pushed = true;
      else if (text.startsWith('44')) this.settle('connect error');
    });
    this.socket.on('error', (error) => {
      const status = /Unexpected server response: (\d+)/.exec(error.message)?.[1];
      if (status) this.settle(status === '400' ? 'refused' : `status ${status}`);
      else if (/handshake has timed out/.test(error.message)) this.settle('timed out');
    });
    this.socket.on('close', () => {
      if (this.outcome === 'joined') this.lost = true;
      this.settle('closed');
    });
  }
  settle(outcome) {
    if (this.outcome) return;
    this.outcome = outcome;
    this.answeredAfter = performance.now() - this.started;
    this.onOutcome?.(this);
  }
  close() {
    this.onOutcome = null;
    this.socket.terminate();
  }
}

// Waits until `condition` holds or `limitMs` has passed; tells which.
const until = async (condition, limitMs) => {
  const end = performance.now() + limitMs;
  while (!condition() && performance.now() < end) await sleep(10);
  return condition();
};
const tally = (items, key) => items.reduce((counts, item) => {
  const value = key(item);
  counts[value] = (counts[value] ?? 0) + 1;
  return counts;
}, {});
const shown = (counts) => Object.entries(counts).map(([what, n]) => `${what}=${n}`).join(' ') || 'none';

// One request from OTHER on a fresh connection: its status, or an error when
// no answer came within `limitMs`.
const ask = (port, method, path, body, limitMs) => new Promise((resolve, reject) => {
  const request = http.request({
    host: '127.0.0.1', port, method, path, localAddress: OTHER, agent: false,
    headers: body ? { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) } : {},
  }, (response) => {
    response.resume();
    response.on('end', () => {
      clearTimeout(timer);
      resolve(response.statusCode);
    });
  });
  const timer = setTimeout(() => request.destroy(new Error(`no answer within ${limitMs} ms`)), limitMs);
  request.on('error', (error) => {
    clearTimeout(timer);
    reject(error);
  });
  request.end(body);
});

// A socket.io-client page from THIRD: resolves once it has joined "/".
const joinFromThird = (port, limitMs) => new Promise((resolve, reject) => {
  const socket = io(`http://127.0.0.1:${port}`, {
    transports: ['websocket'], localAddress: THIRD, forceNew: true, reconnection: false,
  });
  const done = (error) => {
    clearTimeout(timer);
    socket.close();
    if (error) reject(error);
    else resolve();
  };
  const timer = setTimeout(() => done(new Error(`no join within ${limitMs} ms`)), limitMs);
  socket.once('connect', () => done());
  socket.once('connect_error', (error) => done(new Error(`join refused: ${error.message}`)));
});

// While one address holds what `scene` describes, the others still get in.
const othersGetIn = (scene) => {
  const checks = [
    ['the read API answers another address within 2 s', 'GET /api/v2/laps from ' + OTHER, 200,
      () => ask(scene.server.port, 'GET', '/api/v2/laps', null, 2000)],
    ['the intake answers another address within 2 s', 'POST /api/v2/events from ' + OTHER, 200,
      () => ask(scene.server.port, 'POST', '/api/v2/events', SET_TRACK, 2000)],
    ['a page from a third address joins within 5 s', 'a page from ' + THIRD, 'joined',
      () => joinFromThird(scene.server.port, 5000).then(() => 'joined')],
  ];
  for (const [name, who, expected, check] of checks) {
    test(name, async () => {
      const outcome = await check().catch((error) => error.message);
      assert.equal(outcome, expected, `${who}: ${outcome}; ${scene.held()}`);
    });
  }
};

test('with a soft limit of 1,024, 10,000 pages from one address all join and all get a push', async (t) => {
  const hard = execFileSync('sh', ['-c', 'ulimit -Hn']).toString().trim();
  if (hard !== 'unlimited' && Number(hard) < 20000) {
    t.skip(`the hard open-file limit is ${hard}, under the 20,000 that 10,000 pages need with room to spare`);
    return;
  }
  const PAGES = 10000;
  const IN_FLIGHT = 256;
  const server = await startServer('-Sn 1024');
  const pages = [];
  const joined = [];
  const retries = {};
  let opening = 0;
  let toOpen = PAGES;
  let ending = false;
  // At most IN_FLIGHT handshakes at once; a refused one is tried again after
  // 50-200 ms, as a page's client does.
  const openPages = () => {
    while (!ending && opening < IN_FLIGHT && toOpen > 0) {
      toOpen--;
      opening++;
      pages.push(new Page(server.port, (page) => {
        opening--;
        if (page.outcome === 'joined') joined.push(page);
        else {
          retries[page.outcome] = (retries[page.outcome] ?? 0) + 1;
          setTimeout(() => {
            toOpen++;
            openPages();
          }, 50 + Math.random() * 150);
        }
        openPages();
      }, 10000));
    }
  };
  const start = performance.now();
  try {
    openPages();
    const allJoined = await until(() => joined.length === PAGES, 60000);
    const lost = () => joined.filter((page) => page.lost).length;
    const state = () => `joined=${joined.length} lost=${lost()} retried: ${shown(retries)}`;
    assert.ok(allJoined, `not all ${PAGES} pages joined within 60 s: ${state()}`);
    t.diagnostic(`all joined in ${Math.round(performance.now() - start)} ms; retried: ${shown(retries)}`);

    const status = await ask(server.port, 'POST', '/api/v2/events', SET_TRACK, 10000).catch((error) => error.message);
    assert.equal(status, 200, `POST /api/v2/events from ${OTHER}: ${status}`);
    const pushed = () => joined.filter((page) => page.pushed).length;
    await until(() => pushed() === PAGES, 30000);
    assert.equal(pushed(), PAGES, `pages that got "new_track" within 30 s: ${pushed()}; ${state()}`);
    assert.equal(lost(), 0, `pages closed after joining: ${state()}`);
  } finally {
    ending = true;
    pages.forEach((page) => page.close());
    await server.stop();
  }
});

describe('with 1,024 descriptors, 1,100 pages from one address', () => {
  const PAGES = 1100;
  const scene = {};
  let pages = [];
  before(async () => {
    scene.server = await startServer('-n 1024');
    pages = Array.from({ length: PAGES }, () => new Page(scene.server.port));
    await until(() => pages.every((page) => page.outcome), 10000);
    scene.held = () => `pages from ${CROWD}: ${shown(tally(pages, (page) => page.outcome ?? 'unanswered'))}`;
  });
  after(async () => {
    pages.forEach((page) => page.close());
    await scene.server?.stop();
  });

  test('every page is answered within 10 s: joined, refused with 400 or closed', (t) => {
    t.diagnostic(scene.held());
    const expected = new Set(['joined', 'refused', 'closed']);
    const late = pages.filter((page) => !page.outcome || page.answeredAfter > 10000);
    const odd = pages.filter((page) => page.outcome && !expected.has(page.outcome));
    assert.equal(late.length, 0, `${late.length} pages not answered within 10 s; ${scene.held()}`);
    assert.equal(odd.length, 0, `${odd.length} pages answered otherwise; ${scene.held()}`);
  });
  othersGetIn(scene);
});

describe('with 1,024 descriptors, 1,500 idle connections from one address', () => {
  const CONNECTIONS = 1500;
  const scene = {};
  let sockets = [];
  before(async () => {
    scene.server = await startServer('-n 1024');
    const states = Array(CONNECTIONS).fill('connecting');
    sockets = states.map((_, i) => {
      const socket = net.connect({ host: '127.0.0.1', port: scene.server.port });
      socket.on('connect', () => { states[i] = 'open'; });
      socket.on('error', () => {});
      socket.on('close', () => { states[i] = 'closed'; });
      return socket;
    });
    await until(() => !states.includes('connecting'), 5000);
    await sleep(1000);
    scene.held = () => `connections from ${CROWD}: ${shown(tally(states, (state) => state))}`;
  });
  after(async () => {
    sockets.forEach((socket) => socket.destroy());
    await scene.server?.stop();
  });

  othersGetIn(scene);
});
