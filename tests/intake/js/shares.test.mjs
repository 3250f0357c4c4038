// Pages as browsers open them, many from one address (a venue's network, a
// school, a carrier's NAT) while descriptors are short: each page is a
// socket.io-client with its own keep-alive connections and the client's
// default reconnection. The address's share fills and stays filled however
// many more pages come: a page admitted gets the connections it needs, and
// the pages beyond the share are told so and try again later.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { io } from 'socket.io-client';
import {
  OTHER, SET_TRACK, ask, othersGetIn, shown, startServer, tally, until,
} from './crowd.mjs';

// One page from the crowd's address. `transports` as the client takes them:
// undefined for its default (long-polling first, then the upgrade).
class BrowserPage {
  constructor(port, transports) {
    this.agent = new http.Agent({ keepAlive: true });
    this.socket = io(`http://127.0.0.1:${port}`, { forceNew: true, agent: this.agent, transports });
    this.drops = 0; // of the page once joined: the client reports the end of every attempt as a disconnect
    this.socket.on('connect', () => { this.wasJoined = true; });
    this.socket.on('disconnect', () => {
      if (this.wasJoined) this.drops++;
      this.wasJoined = false;
    });
    this.socket.on('new_track', () => { this.pushed = true; });
  }
  get joined() { return this.socket.connected; }
  get state() {
    if (!this.joined) return this.drops > 0 ? 'dropped' : 'not joined';
    return `joined over ${this.socket.io.engine.transport.name}`;
  }
  close() {
    this.socket.close();
    this.agent.destroy();
  }
}

const openPages = (port, count, transports) => Array.from({ length: count }, () => new BrowserPage(port, transports));
const stateOf = (pages) => shown(tally(pages, (page) => page.state));

test('with 1,024 descriptors, 300 default pages from one address all join and all get a push', async () => {
  const server = await startServer('-n 1024');
  const pages = openPages(server.port, 300);
  try {
    const allJoined = await until(() => pages.every((page) => page.joined), 30000);
    assert.ok(allJoined, `not all 300 pages joined within 30 s: ${stateOf(pages)}`);
    const status = await ask(server.port, 'POST', '/api/v2/events', SET_TRACK, 5000).catch((error) => error.message);
    assert.equal(status, 200, `POST /api/v2/events from ${OTHER}: ${status}`);
    const pushed = () => pages.filter((page) => page.pushed).length;
    await until(() => pushed() === pages.length, 10000);
    assert.equal(pushed(), pages.length, `pages that got "new_track": ${pushed()}; ${stateOf(pages)}`);
  } finally {
    pages.forEach((page) => page.close());
    await server.stop();
  }
});

// More pages than the share: at least 0.29 of the open-file limit joined by
// `atSeconds`, and every one of them still joined, never dropped, 10 s later.
const crowds = [
  { limit: 1024, pages: 1100, kind: 'default', atSeconds: 40, othersGetIn: true },
  { limit: 1024, pages: 1100, kind: 'polling', transports: ['polling'], atSeconds: 40 },
  { limit: 1024, pages: 1100, kind: 'WebSocket', transports: ['websocket'], atSeconds: 30 },
  { limit: 4096, pages: 2000, kind: 'default', atSeconds: 60 },
];

for (const crowd of crowds) {
  describe(`with ${crowd.limit} descriptors, ${crowd.pages} ${crowd.kind} pages from one address`, () => {
    const least = Math.ceil(0.29 * crowd.limit);
    const scene = {};
    let pages = [];
    let joinedThen = [];
    let measured;
    before(async () => {
      scene.server = await startServer(`-n ${crowd.limit}`);
      const opened = performance.now();
      pages = openPages(scene.server.port, crowd.pages, crowd.transports);
      scene.held = () => `pages: ${stateOf(pages)}`;
      await sleep(crowd.atSeconds * 1000 - (performance.now() - opened));
      measured = performance.now();
      joinedThen = pages.filter((page) => page.joined);
      joinedThen.forEach((page) => { page.dropsThen = page.drops; });
    });
    after(async () => {
      pages.forEach((page) => page.close());
      await scene.server?.stop();
    });

    test(`at ${crowd.atSeconds} s at least ${least} have joined`, (t) => {
      t.diagnostic(`joined at ${crowd.atSeconds} s: ${joinedThen.length}; ${scene.held()}`);
      assert.ok(joinedThen.length >= least, `${joinedThen.length} joined; ${scene.held()}`);
    });
    if (crowd.othersGetIn) othersGetIn(scene);
    test('none of those drops in the next 10 s', async () => {
      await sleep(10000 - (performance.now() - measured));
      const dropped = joinedThen.filter((page) => !page.joined || page.drops > page.dropsThen);
      assert.equal(dropped.length, 0, `${dropped.length} of ${joinedThen.length} dropped; ${scene.held()}`);
    });
  });
}
