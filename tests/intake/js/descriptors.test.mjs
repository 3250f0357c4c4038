// What the server does with its file descriptors: it takes as many pages as
// its hard limit allows, and when descriptors run short, one address holding
// all it can still leaves room for others, and every connection beyond a limit
// is answered at once (a refused handshake, or closed) rather than left waiting.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import WebSocket from 'ws';
import {
  CROWD, OTHER, SET_TRACK, ask, othersGetIn, shown, startServer, tally, until,
} from './crowd.mjs';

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
