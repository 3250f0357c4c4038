// The Socket.IO hub as real pages use it: the npm socket.io-client against the
// test server (tests/socketio/test_server.cpp), plus raw WebSocket and HTTP
// clients where a page's misbehaviour is wanted (silence, stalls, bad requests).
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { once } from "node:events";
import http from "node:http";
import net from "node:net";
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { io } from "socket.io-client";
import WebSocket from "ws";

const serverPath = process.env.SOCKETIO_TEST_SERVER;
if (!serverPath) throw new Error("SOCKETIO_TEST_SERVER names the test server executable");

const servers = [];
after(() => servers.forEach((server) => server.stop()));

// Starts a test server with the hub's timings; resolves once it listens.
async function startServer(settings = {}) {
  const args = Object.entries(settings).flatMap(([flag, value]) => [`--${flag}`, String(value)]);
  const child = spawn(serverPath, args, { stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  const port = await new Promise((resolve, reject) => {
    child.on("exit", (code) => reject(new Error(`test server ended early with ${code}`)));
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = /port (\d+)/.exec(output);
      if (match) resolve(Number(match[1]));
    });
  });
  const base = `http://127.0.0.1:${port}`;
  const server = {
    port,
    base,
    clients: [],
    async emit(name, count = 1, pad = 0) {
      const response = await fetch(`${base}/emit?name=${name}&count=${count}&pad=${pad}`, { method: "POST" });
      assert.equal(response.status, 200);
    },
    async joined() {
      return Number(await (await fetch(`${base}/joined`)).text());
    },
    client(options = {}, path = "") {
      const socket = io(base + path, { reconnection: false, forceNew: true, ...options });
      server.clients.push(socket);
      return socket;
    },
    stop() {
      server.clients.forEach((socket) => socket.disconnect());
      child.stdin.end();
    },
  };
  servers.push(server);
  return server;
}

// Waits for a condition that the server reaches on its own; fails after `ms`.
async function eventually(condition, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error("condition not reached in time");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Collects the arguments of every event `name` a socket receives.
function collect(socket, name) {
  const received = [];
  socket.on(name, (arg) => received.push(arg));
  return received;
}

async function connected(socket) {
  if (!socket.connected) await once(socket, "connect");
  return socket;
}

// A bare WebSocket speaking Engine.IO by hand: its texts, and its closing.
function rawSocket(server) {
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/socket.io/?EIO=4&transport=websocket`);
  const texts = [];
  ws.on("message", (data) => texts.push(data.toString()));
  const closed = once(ws, "close");
  return { ws, texts, closed, opened: once(ws, "open") };
}

// A masked text frame as a client writes it; payloads under 126 bytes.
function clientFrame(text) {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  const masked = payload.map((byte, i) => byte ^ mask[i % 4]);
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, masked]);
}

// The texts of the whole server frames at the front of `bytes`; payloads
// under 64 KiB.
function serverTexts(bytes) {
  const texts = [];
  for (let at = 0; at + 2 <= bytes.length; ) {
    const extended = (bytes[at + 1] & 0x7f) === 126;
    const start = at + (extended ? 4 : 2);
    if (start > bytes.length) break;
    const end = start + (extended ? bytes.readUInt16BE(at + 2) : bytes[at + 1] & 0x7f);
    if (end > bytes.length) break;
    texts.push(bytes.subarray(start, end).toString());
    at = end;
  }
  return texts;
}

const transports = [
  { name: "polling only", options: { transports: ["polling"] }, settled: "polling" },
  { name: "WebSocket only", options: { transports: ["websocket"] }, settled: "websocket" },
  { name: "polling with upgrade", options: {}, settled: "websocket" },
];

describe("joining and broadcasts", () => {
  for (const { name, options, settled } of transports) {
    test(`${name}: joins "/" and receives broadcasts in order`, async () => {
      const server = await startServer();
      const socket = server.client(options);
      const ticks = collect(socket, "tick");
      await connected(socket);
      assert.match(socket.id, /^[\w-]{20}$/);
      if (settled === "websocket" && socket.io.engine.transport.name !== "websocket") {
        await once(socket.io.engine, "upgrade");
      }
      assert.equal(socket.io.engine.transport.name, settled);
      await server.emit("tick", 50, 10);
      await eventually(() => ticks.length === 50);
      assert.deepEqual(
        ticks.map((tick) => tick.n),
        [...Array(50).keys()],
      );
      assert.deepEqual(ticks[0], { n: 0, pad: "xxxxxxxxxx" });
    });
  }

  test("broadcasts made at the same time reach every client in one order", async () => {
    const server = await startServer();
    const clients = [
      ...Array.from({ length: 6 }, () => server.client({ transports: ["websocket"] })),
      server.client({ transports: ["polling"] }),
    ];
    const received = clients.map((socket) => {
      const events = [];
      socket.onAny((name, arg) => events.push(`${name} ${arg.n}`));
      return events;
    });
    await Promise.all(clients.map(connected));
    await eventually(async () => (await server.joined()) === clients.length);
    const names = ["a", "b", "c", "d"];
    await Promise.all(names.map((name) => server.emit(name, 25)));
    await eventually(() => received.every((events) => events.length === 100));
    for (const events of received) assert.deepEqual(events, received[0]);
    for (const name of names) {
      const own = received[0].filter((event) => event.startsWith(`${name} `));
      assert.deepEqual(own, Array.from({ length: 25 }, (_, i) => `${name} ${i}`));
    }
  });

  test("a client that joins later misses earlier broadcasts", async () => {
    const server = await startServer();
    const early = await connected(server.client());
    const earlyTicks = collect(early, "tick");
    await server.emit("tick", 3);
    await eventually(() => earlyTicks.length === 3);

    const late = server.client({ transports: ["websocket"] });
    const lateTicks = collect(late, "tick");
    await connected(late);
    await server.emit("tick", 1);
    await eventually(() => earlyTicks.length === 4 && lateTicks.length === 1);
    assert.deepEqual(lateTicks, [{ n: 0 }]);
  });

  test("a client that emits events gets no answer and stays connected", async () => {
    const server = await startServer();
    const socket = await connected(server.client({ transports: ["websocket"] }));
    const ticks = collect(socket, "tick");
    socket.emit("hello", { a: 1 });
    socket.emit("lap", 1, 2, 3);
    socket.emit("with_ack", "x", () => assert.fail("no acknowledgement expected"));
    await server.emit("tick", 1);
    await eventually(() => ticks.length === 1);
    assert.equal(socket.connected, true);
    assert.equal(await server.joined(), 1);
  });

  test("a client that writes its join right behind the upgrade request joins", async () => {
    const server = await startServer();
    const socket = net.connect(server.port, "127.0.0.1");
    await once(socket, "connect");
    let received = Buffer.alloc(0);
    socket.on("data", (chunk) => (received = Buffer.concat([received, chunk])));
    const request = [
      "GET /socket.io/?EIO=4&transport=websocket HTTP/1.1",
      `Host: 127.0.0.1:${server.port}`,
      "Connection: Upgrade",
      "Upgrade: websocket",
      "Sec-WebSocket-Version: 13",
      `Sec-WebSocket-Key: ${randomBytes(16).toString("base64")}`,
      "\r\n",
    ].join("\r\n");
    socket.write(Buffer.concat([Buffer.from(request), clientFrame("40")])); // one write, read by the server at once
    const texts = () => {
      const header = received.indexOf("\r\n\r\n");
      return header < 0 ? [] : serverTexts(received.subarray(header + 4));
    };
    await eventually(() => texts().length === 2);
    assert.match(received.toString(), /^HTTP\/1\.1 101 /);
    assert.match(texts()[0], /^0\{"sid":"[\w-]{20}"/);
    assert.match(texts()[1], /^40\{"sid":"[\w-]{20}"\}$/);
    assert.equal(await server.joined(), 1);
    socket.destroy();
  });

  test('a namespace other than "/" is refused with "Invalid namespace"', async () => {
    const server = await startServer();
    const admin = server.client({}, "/admin");
    const [error] = await once(admin, "connect_error");
    assert.equal(error.message, "Invalid namespace");
    assert.equal(await server.joined(), 0);
  });
});

describe("heartbeat and time limits", () => {
  test("a client answering pings stays connected", async () => {
    const server = await startServer({ "ping-interval": 100, "ping-timeout": 2000 });
    const socket = await connected(server.client({ transports: ["websocket"] }));
    let pings = 0;
    socket.io.engine.on("ping", () => pings++);
    await eventually(() => pings >= 5);
    assert.equal(socket.connected, true);
  });

  test("a client answering pings stays connected over long-polling", async () => {
    const server = await startServer({ "ping-interval": 100, "ping-timeout": 2000 });
    const socket = await connected(server.client({ transports: ["polling"] }));
    let pings = 0;
    socket.io.engine.on("ping", () => pings++);
    await eventually(() => pings >= 5);
    assert.equal(socket.connected, true);
  });

  test("a client that stops answering pings is closed", async () => {
    const server = await startServer({ "ping-interval": 100, "ping-timeout": 100 });
    const raw = rawSocket(server);
    await raw.opened;
    raw.ws.send("40");
    await eventually(async () => (await server.joined()) === 1);
    await raw.closed;  // it never sends "3"
    assert.ok(raw.texts.includes("2"));
    assert.equal(await server.joined(), 0);
  });

  test("a client that never joins a namespace is closed", async () => {
    const server = await startServer({ "connect-timeout": 200 });
    const raw = rawSocket(server);
    await raw.closed;
    assert.match(raw.texts[0], /^0\{"sid":"[\w-]{20}","upgrades":\[\],"pingInterval":25000/);
  });
});

describe("slow clients", () => {
  test("a stalled client is disconnected while the others get every broadcast", async () => {
    const server = await startServer({ "queue-limit": 16 });
    const stalled = rawSocket(server);
    await stalled.opened;
    stalled.ws.send("40");
    const others = [server.client({ transports: ["websocket"] }), server.client()];
    const received = others.map((socket) => collect(socket, "big"));
    await Promise.all(others.map(connected));
    if (others[1].io.engine.transport.name !== "websocket") await once(others[1].io.engine, "upgrade");
    await eventually(async () => (await server.joined()) === 3);
    stalled.ws.pause(); // reads nothing more: the kernel's buffers fill, then its queue

    // Rounds of 5 events of 100 kB; the others take each round before the
    // next, the stalled one takes nothing until it is sent away.
    const perRound = 5;
    let rounds = 0;
    const extraRounds = 3;
    let roundsAfterStall = -1;
    while (roundsAfterStall < extraRounds) {
      assert.ok(rounds < 400, "the stalled client was never disconnected");
      await server.emit("big", perRound, 100000);
      rounds++;
      await eventually(() => received.every((events) => events.length === rounds * perRound));
      if (roundsAfterStall >= 0 || (await server.joined()) === 2) roundsAfterStall++;
    }
    for (const events of received) {
      assert.deepEqual(
        events.map((event) => event.n),
        Array.from({ length: rounds * perRound }, (_, i) => i % perRound),
      );
    }
    assert.ok(others.every((socket) => socket.connected));
    stalled.ws.resume();
    await stalled.closed;
  });
});

describe("connections a page needs", () => {
  // With room for four connections from one address, a default page takes
  // three (its long-polling wait, its posts, its WebSocket) until it has
  // upgraded, then one: a second page fits only once the first has upgraded,
  // and a third page's handshake is refused.
  test("an upgraded page gives back its polling connections and the room they took", async () => {
    const server = await startServer({ "connections-per-address": 4 });
    const page = async () => {
      const agent = new http.Agent({ keepAlive: true });
      const socket = server.client({ agent });
      const [refusal] = await Promise.race([once(socket, "connect"), once(socket, "connect_error")]);
      assert.equal(refusal, undefined, `the page was refused: ${refusal?.message}`);
      if (socket.io.engine.transport.name !== "websocket") await once(socket.io.engine, "upgrade");
      return agent;
    };
    const pollingConnections = (agent) => Object.values(agent.freeSockets).flat().length;
    const first = await page();
    await eventually(() => pollingConnections(first) === 0, 5000);
    await page();
    assert.equal(await server.joined(), 2);

    const refused = await fetch(`${server.base}/socket.io/?EIO=4&transport=polling`);
    assert.equal(refused.status, 400);
    assert.equal(refused.headers.get("connection"), "close");
    assert.deepEqual(await refused.json(), { code: 4, message: "Too many sessions" });
  });
});

describe("refusals", () => {
  test("requests the protocol refuses get 400 with the reference error", async () => {
    const server = await startServer();
    const cases = [
      ["GET", "/socket.io/?EIO=4&transport=flash", 0, "Transport unknown"],
      ["GET", "/socket.io/?EIO=4&transport=polling&sid=unknown", 1, "Session ID unknown"],
      ["POST", "/socket.io/?EIO=4&transport=polling", 2, "Bad handshake method"],
      ["GET", "/socket.io/?EIO=4&transport=websocket", 3, "Bad request"],
      ["GET", "/socket.io/?EIO=3&transport=polling", 5, "Unsupported protocol version"],
    ];
    for (const [method, path, code, message] of cases) {
      const response = await fetch(server.base + path, { method });
      assert.equal(response.status, 400, path);
      assert.equal(response.headers.get("content-type"), "application/json");
      assert.deepEqual(await response.json(), { code, message });
    }
    const other = await fetch(`${server.base}/socket.iox`);
    assert.equal(other.status, 404);
    assert.equal(await other.text(), "");
  });

  test("a second upgrade of a session is refused and leaves its WebSocket working", async () => {
    const server = await startServer();
    const socket = await connected(server.client());
    if (socket.io.engine.transport.name !== "websocket") await once(socket.io.engine, "upgrade");
    const ticks = collect(socket, "tick");
    const url = `ws://127.0.0.1:${server.port}/socket.io/?EIO=4&transport=websocket&sid=${socket.io.engine.id}`;
    const second = new WebSocket(url);
    second.on("error", () => {}); // the refused attempt's own end
    const status = await new Promise((resolve) => {
      second.on("open", () => resolve(101));
      second.on("unexpected-response", (request, response) => {
        resolve(response.statusCode);
        request.destroy();
      });
    });
    assert.equal(status, 400);
    await server.emit("tick", 1);
    await eventually(() => ticks.length === 1);
    assert.equal(socket.connected, true);
    assert.equal(socket.io.engine.transport.name, "websocket");
    assert.equal(await server.joined(), 1);
  });

  test("a page refused for too many sessions waiting from its address joins when it retries", async () => {
    const server = await startServer({ "waiting-per-address": 1 });
    const url = `${server.base}/socket.io/?EIO=4&transport=polling`;
    const waiting = JSON.parse((await (await fetch(url)).text()).slice(1)).sid;
    const refused = await fetch(url);
    assert.equal(refused.status, 400);
    assert.deepEqual(await refused.json(), { code: 4, message: "Too many sessions waiting to join" });
    const ws = new WebSocket(`ws://127.0.0.1:${server.port}/socket.io/?EIO=4&transport=websocket`);
    const [, upgradeRefused] = await once(ws, "unexpected-response");
    assert.equal(upgradeRefused.statusCode, 400);

    const page = server.client({ reconnection: true, reconnectionDelay: 50, reconnectionDelayMax: 50 });
    await once(page, "connect_error");
    await fetch(`${url}&sid=${waiting}`, { method: "POST", body: "1" });
    await connected(page);
    assert.equal(await server.joined(), 1);
  });

  test("long-polling by hand: open packet, join, packets joined by the record separator", async () => {
    const server = await startServer();
    const url = `${server.base}/socket.io/?EIO=4&transport=polling`;
    const open = await (await fetch(url)).text();
    const handshake = JSON.parse(open.slice(1));
    assert.equal(open[0], "0");
    assert.deepEqual(
      { ...handshake, sid: "" },
      { sid: "", upgrades: ["websocket"], pingInterval: 25000, pingTimeout: 20000, maxPayload: 100000 },
    );
    const session = `${url}&sid=${handshake.sid}`;
    const posted = await fetch(session, { method: "POST", body: "40\x1e42[\"ignored\"]" });
    assert.equal(await posted.text(), "ok");
    assert.match(await (await fetch(session)).text(), /^40\{"sid":"[\w-]{20}"\}$/);
    await server.emit("tick", 2);
    assert.equal(await (await fetch(session)).text(), '42["tick",{"n":0}]\x1e42["tick",{"n":1}]');
    // Without the protocol version, a request on the session is refused.
    for (const method of ["GET", "POST"]) {
      const body = method === "POST" ? "3" : undefined;
      const unversioned = await fetch(session.replace("EIO=4&", ""), { method, body });
      assert.equal(unversioned.status, 400);
      assert.deepEqual(await unversioned.json(), { code: 5, message: "Unsupported protocol version" });
    }
    const closing = await fetch(session, { method: "POST", body: "1" });
    assert.equal(await closing.text(), "ok");
    assert.equal((await fetch(session)).status, 400);
  });

  test("a long-polling POST that is not UTF-8 is refused and the session goes on", async () => {
    const server = await startServer();
    const url = `${server.base}/socket.io/?EIO=4&transport=polling`;
    const sid = JSON.parse((await (await fetch(url)).text()).slice(1)).sid;
    const session = `${url}&sid=${sid}`;
    const refused = await fetch(session, { method: "POST", body: Buffer.from([0x34, 0x30, 0xff]) });
    assert.equal(refused.status, 400);
    assert.equal(refused.headers.get("content-type"), "application/json");
    assert.deepEqual(await refused.json(), { code: 3, message: "Bad request" });
    assert.equal(await server.joined(), 0); // none of its packets was taken
    const posted = await fetch(session, { method: "POST", body: "40" });
    assert.equal(await posted.text(), "ok");
    assert.match(await (await fetch(session)).text(), /^40\{"sid":"[\w-]{20}"\}$/);
    assert.equal(await server.joined(), 1);
  });
});
