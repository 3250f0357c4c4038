// Clients taking Socket.IO sessions as fast as the server answers, over a few
// keep-alive connections per address, while a page from another address joins
// once a second; the server's resident memory is sampled throughout.
//
//   node flood.mjs <port> <server pid> <mode> [seconds] [connections] [after] [pong seconds]
//
// Modes (the flood comes from 127.0.0.1 and the page from 127.0.0.2 unless said):
//   handshakes       GET /socket.io/?EIO=4&transport=polling, never polled.
//   namespaces       the same, and each opened session POSTs one payload of 120
//                    connects to namespaces that do not exist ("40/n1,\x1e40/n2,...").
//   joins            each session is opened and joins "/" (POST "40"), and is
//                    never polled.
//   join-namespaces  the same, and each joined session POSTs 120 connects to
//                    namespaces that do not exist, each name 700 characters.
//   join-pongs       the join flood; each joined session also POSTs a pong "3"
//                    every ping interval, never polling, and the pongs go on for
//                    `pong seconds` (default 30) after the flood, no new session.
//   addresses        handshakes from six addresses (127.0.0.11-16), each over its
//                    own connections; the page comes from a seventh (127.0.0.17).
//
// `connections` (default 4) is per flooding address. A page refused (or not
// answered) tries again every 200 ms until it gets in, as a page's client does;
// its join time counts from its first handshake to the answer to its "40", the
// retries included.
//
// Prints one line: sessions opened, refused and joined, resident memory in MB
// before, at the peak, when the flood (and the pongs) stop and 5 and `after`
// seconds later (default 50, past the 45 s a session has to join and the 45 s
// a joined one lives without pongs), the page's joins (slowest, retries,
// failures), and whether the server was still up.
import net from "node:net";
import http from "node:http";
import { readFileSync } from "node:fs";

const [port, pid, mode, seconds = 30, connections = 4, after = 50, pongSeconds = 30] = process.argv
  .slice(2)
  .map((a, i) => (i === 2 ? a : Number(a)));

const handshakePath = "/socket.io/?EIO=4&transport=polling";
const shortConnects = Array.from({ length: 120 }, (_, i) => `40/n${i},`).join("\x1e");
const longConnects = Array.from({ length: 120 }, (_, i) => `40/${String(i).padStart(3, "0")}${"n".repeat(697)},`).join(
  "\x1e",
);
// The server pings every 25 s after the last pong and ignores a pong it has not
// asked for: each pong goes a second after the ping is due.
const PONG_EVERY_MS = 26000;
const PAGE_RETRY_MS = 200;
const PAGE_GIVES_UP_MS = 120000; // past the 45 s a waiting session can hold its place

const modes = {
  handshakes: {},
  namespaces: { payload: shortConnects },
  joins: { join: true },
  "join-namespaces": { join: true, payload: longConnects },
  "join-pongs": { join: true, pongs: true },
  addresses: {
    sources: ["127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15", "127.0.0.16"],
    page: "127.0.0.17",
  },
};
const plan = { sources: ["127.0.0.1"], page: "127.0.0.2", ...modes[mode] };
if (!modes[mode]) {
  console.error(`unknown mode ${mode}; one of ${Object.keys(modes).join(" ")}`);
  process.exit(2);
}

const rssMb = () => {
  try {
    const kb = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1];
    return Number(kb) / 1024;
  } catch {
    return NaN; // the server is gone
  }
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const startedAt = performance.now();
const elapsedS = () => (performance.now() - startedAt) / 1000;

// A keep-alive connection that sends one request at a time and reads its answer.
function rawConnection(localAddress) {
  const socket = net.connect({ port, host: "127.0.0.1", localAddress });
  socket.setNoDelay(true);
  let buffer = Buffer.alloc(0);
  let waiting = null;
  const tryAnswer = () => {
    const end = buffer.indexOf("\r\n\r\n");
    if (!waiting || end < 0) return;
    const head = buffer.subarray(0, end).toString("latin1");
    const length = Number(/content-length:\s*(\d+)/i.exec(head)?.[1] ?? 0);
    if (buffer.length < end + 4 + length) return;
    const status = Number(head.slice(9, 12));
    const body = buffer.subarray(end + 4, end + 4 + length).toString();
    buffer = buffer.subarray(end + 4 + length);
    const resolve = waiting.resolve;
    waiting = null;
    resolve({ status, body });
  };
  socket.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    tryAnswer();
  });
  const fail = (error) => waiting?.reject(error ?? new Error("connection closed"));
  socket.on("error", fail);
  socket.on("close", () => fail());
  return {
    request(method, path, body = "") {
      return new Promise((resolve, reject) => {
        waiting = { resolve, reject };
        socket.write(
          `${method} ${path} HTTP/1.1\r\nHost: flood\r\nContent-Type: text/plain\r\n` +
            `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
        );
      });
    },
    close: () => socket.destroy(),
  };
}

const counts = { opened: 0, refused: 0, joined: 0, posted: 0, failed: 0 };
let flooding = true;

// Joined sessions waiting for their next pong, oldest first: each goes back to
// the end with its next time once its pong is answered.
const keptAlive = [];
let keptAliveHead = 0;
const pongCounts = { sent: 0, lost: 0 };
let ponging = Boolean(plan.pongs);

async function flood(source) {
  while (flooding) {
    const connection = rawConnection(source);
    try {
      while (flooding) {
        const open = await connection.request("GET", handshakePath);
        if (open.status !== 200) {
          counts.refused++;
          continue;
        }
        counts.opened++;
        const session = `${handshakePath}&sid=${JSON.parse(open.body.slice(1)).sid}`;
        if (plan.join) {
          const joined = await connection.request("POST", session, "40");
          if (joined.status !== 200) continue;
          counts.joined++;
          if (plan.pongs) keptAlive.push({ session, due: performance.now() + PONG_EVERY_MS });
        }
        if (plan.payload) {
          const posted = await connection.request("POST", session, plan.payload);
          if (posted.status === 200) counts.posted++;
        }
      }
    } catch {
      counts.failed++;
      await sleep(10); // the server may be gone: no busy loop
    } finally {
      connection.close();
    }
  }
}

async function pong(source) {
  while (ponging) {
    const connection = rawConnection(source);
    try {
      while (ponging) {
        const next = keptAlive[keptAliveHead];
        if (!next || next.due > performance.now()) {
          await sleep(next ? Math.min(next.due - performance.now(), 100) : 100);
          continue;
        }
        keptAlive[keptAliveHead++] = undefined;
        const answer = await connection.request("POST", next.session, "3");
        pongCounts.sent++;
        if (answer.status === 200) keptAlive.push({ session: next.session, due: performance.now() + PONG_EVERY_MS });
        else pongCounts.lost++;
        if (keptAliveHead > 100000) {
          keptAlive.splice(0, keptAliveHead);
          keptAliveHead = 0;
        }
      }
    } catch {
      counts.failed++;
      await sleep(10);
    } finally {
      connection.close();
    }
  }
}

// What a page does over long-polling: handshake, CONNECT to "/", then the poll
// that brings the server's answer.
function pageRequest(method, path, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: "127.0.0.1", port, localAddress: plan.page, method, path, agent: false, timeout: 10000 },
      (response) => {
        let text = "";
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => resolve({ status: response.statusCode, body: text }));
      },
    );
    request.on("timeout", () => request.destroy(new Error("timeout")));
    request.on("error", reject);
    request.end(body);
  });
}

let pageRetries = 0;

// Milliseconds from the first handshake until joined, or null.
async function pageJoins() {
  const start = performance.now();
  try {
    let open;
    for (;;) {
      open = await pageRequest("GET", handshakePath).catch(() => null);
      if (open?.status === 200) break;
      if (performance.now() - start > PAGE_GIVES_UP_MS) return null;
      pageRetries++;
      await sleep(PAGE_RETRY_MS);
    }
    const session = `${handshakePath}&sid=${JSON.parse(open.body.slice(1)).sid}`;
    await pageRequest("POST", session, "40");
    const answer = await pageRequest("GET", session);
    if (!answer.body.startsWith("40{")) return null;
    const ms = performance.now() - start;
    await pageRequest("POST", session, "1");
    return ms;
  } catch {
    return null;
  }
}

const before = rssMb();
let peak = before;
let goneAtS = null;
const sampler = setInterval(() => {
  const rss = rssMb();
  if (Number.isNaN(rss)) goneAtS ??= elapsedS();
  else peak = Math.max(peak, rss);
}, 100);

let paging = true;
const joins = [];
let pageFailures = 0;
const pages = (async () => {
  while (paging) {
    const ms = await pageJoins();
    if (ms === null) pageFailures++;
    else joins.push(ms);
    await sleep(1000);
  }
})();

const floods = plan.sources.flatMap((source) => Array.from({ length: connections }, () => flood(source)));
const pongs = plan.pongs ? Array.from({ length: connections }, () => pong("127.0.0.1")) : [];
await sleep(seconds * 1000);
flooding = false;
await Promise.all(floods);
const atEnd = rssMb();
let pongsEnd = null;
if (plan.pongs) {
  await sleep(pongSeconds * 1000);
  ponging = false;
  await Promise.all(pongs);
  pongsEnd = rssMb();
}
paging = false; // the join under way, if any, goes on to its end
const quietFrom = performance.now();
await sleep(5000);
const after5 = rssMb();
await sleep(Math.max(0, quietFrom + after * 1000 - performance.now()));
const afterAll = rssMb();
await pages;
clearInterval(sampler);
const alive = !Number.isNaN(rssMb()) && (await pageJoins()) !== null;

const mb = (value) => (Number.isNaN(value) ? "gone" : value.toFixed(0));
const pongFigures = plan.pongs
  ? `pong_seconds=${pongSeconds} pongs=${pongCounts.sent} pongs_refused=${pongCounts.lost} ` +
    `kept_alive_at_end=${keptAlive.length - keptAliveHead} `
  : "";
console.log(
  `flood=${mode} seconds=${seconds} sources=${plan.sources.length} connections=${connections} ` +
    `opened=${counts.opened} refused=${counts.refused} joined=${counts.joined} posted=${counts.posted} ` +
    `broken=${counts.failed} ${pongFigures}rss_mb before=${mb(before)} peak=${mb(peak)} end=${mb(atEnd)} ` +
    (plan.pongs ? `pongs_end=${mb(pongsEnd)} ` : "") +
    `+5s=${mb(after5)} +${after}s=${mb(afterAll)} page_from=${plan.page} page_joins=${joins.length} ` +
    `page_slowest_ms=${joins.length ? mb(Math.max(...joins)) : "-"} page_retries=${pageRetries} ` +
    `page_failures=${pageFailures} server_up=${alive ? "yes" : "no"}` +
    (goneAtS === null ? "" : ` server_gone_at_s=${goneAtS.toFixed(1)}`),
);
