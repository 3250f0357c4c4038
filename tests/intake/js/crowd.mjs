// What the tests of the server under low open-file limits share: the server
// started under a limit, the addresses of the crowd and of the others, and
// the checks that the others still get in while the crowd holds all it can.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { io } from 'socket.io-client';

// The address holding all it can. The server listens on it, so connections
// that bind no address of their own come from it: the crowd's bind none, as
// the kernel finds a free port faster on connect than on bind, which counts
// with 10,000 connections and more closed ones waiting out their time.
export const CROWD = '127.0.0.1';
export const OTHER = '127.0.0.2'; // HTTP clients from elsewhere
export const THIRD = '127.0.0.3'; // a socket.io-client page from elsewhere
export const SET_TRACK = JSON.stringify({
  time: 1, event_type: 'util.set_active_track', event_data: { id: 1, name: 'Home', length: '1000' },
});

// The server of tests/intake/intake_server.cpp, started by a shell that first
// sets the open-file limit (`ulimit` arguments).
export const startServer = async (ulimit) => {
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

// Waits until `condition` holds or `limitMs` has passed; tells which.
export const until = async (condition, limitMs) => {
  const end = performance.now() + limitMs;
  while (!condition() && performance.now() < end) await sleep(10);
  return condition();
};
export const tally = (items, key) => items.reduce((counts, item) => {
  const value = key(item);
  counts[value] = (counts[value] ?? 0) + 1;
  return counts;
}, {});
export const shown = (counts) => Object.entries(counts).map(([what, n]) => `${what}=${n}`).join(' ') || 'none';

// One request from OTHER on a fresh connection: its status, or an error when
// no answer came within `limitMs`.
export const ask = (port, method, path, body, limitMs) => new Promise((resolve, reject) => {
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
export const joinFromThird = (port, limitMs) => new Promise((resolve, reject) => {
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
export const othersGetIn = (scene) => {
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

