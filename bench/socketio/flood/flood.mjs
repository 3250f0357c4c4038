// One client taking Socket.IO sessions as fast as the server answers, over a
// few keep-alive connections from 127.0.0.1, while a page from 127.0.0.2
// joins once a second; the server's resident memory is sampled throughout.
//
//   node flood.mjs <port> <server pid> <handshakes|namespaces> [seconds] [connections] [after]
//
// handshakes: GET /socket.io/?EIO=4&transport=polling, never polled.
// namespaces: the same, and each opened session POSTs one payload of 120
//             connects to namespaces that do not exist ("40/n1,\x1e40/n2,...").
// Prints one line: sessions opened and refused, resident memory in MB before,
// at the peak, when the flood stops and `after` seconds later (default 50, past
// the 45 s a session has to join), the page's joins (slowest, failures), and
// whether the server was still up.
import net from "node:net";
import http from "node:http";
import { readFileSync } from "node:fs";

const [port, pid, mode, seconds = "30", connections = "4", after = "50"] = process.argv.slice(2).map((a, i) =>
  i === 2 ? a : Number(a),
);
const handshakePath = "/socket.io/?EIO=4&transport=polling";
const connects = Array.from({ length: 120 }, (_, i) => `40/n${i},`).join("\x1e");

const rssMb = () => {
  try {
    const kb = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1];
    return Number(kb) / 1024;
  } catch {
    return NaN; // the server is gone
  }
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

const counts = { opened: 0, refused: 0, posted: 0, failed: 0 };
let flooding = true;

async function flood() {
  while (flooding) {
    const connection = rawConnection("127.0.0.1");
    try {
      while (flooding) {
        const open = await connection.request("GET", handshakePath);
        if (open.status !== 200) {
          counts.refused++;
          continue;
        }
        counts.opened++;
        if (mode !== "namespaces") continue;
        const sid = JSON.parse(open.body.slice(1)).sid;
        const posted = await connection.request("POST", `${handshakePath}&sid=${sid}`, connects);
        if (posted.status === 200) counts.posted++;
      }
    } catch {
      counts.failed++;
    } finally {
      connection.close();
    }
  }
}

// What a page does over long-polling, from 127.0.0.2: handshake, CONNECT to
// "/", then the poll that brings the server's answer. Milliseconds, or null.
function pageRequest(method, path, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: "127.0.0.1", port, localAddress: "127.0.0.2", method, path, agent: false, timeout: 10000 },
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

async function pageJoins() {
  const start = performance.now();
  try {
    const open = await pageRequest("GET", handshakePath);
    if (open.status !== 200) return null;
    const session = `${handshakePath}&sid=${JSON.parse(open.body.slice(1)).sid}`;
    await pageRequest("POST", session, "40");
    const answer = await pageRequest("GET", session);
    if (!answer.body.startsWith("40{")) return null;
    await pageRequest("POST", session, "1");
    return performance.now() - start;
  } catch {
    return null;
  }
}

const before = rssMb();
let peak = before;
const sampler = setInterval(() => (peak = Math.max(peak, rssMb())), 100);
const joins = [];
let pageFailures = 0;
const pages = (async () => {
  while (flooding) {
    const ms = await pageJoins();
    if (ms === null) pageFailures++;
    else joins.push(ms);
    await sleep(1000);
  }
})();

const floods = Array.from({ length: connections }, flood);
await sleep(seconds * 1000);
flooding = false;
await Promise.all([...floods, pages]);
const atEnd = rssMb();
await sleep(5000);
const after5 = rssMb();
await sleep((after - 5) * 1000);
const afterAll = rssMb();
clearInterval(sampler);
const alive = !Number.isNaN(rssMb()) && (await pageJoins()) !== null;

const mb = (value) => value.toFixed(0);
console.log(
  `flood=${mode} seconds=${seconds} connections=${connections} opened=${counts.opened} refused=${counts.refused} ` +
    `posted=${counts.posted} broken=${counts.failed} rss_mb before=${mb(before)} peak=${mb(peak)} ` +
    `end=${mb(atEnd)} +5s=${mb(after5)} +${after}s=${mb(afterAll)} page_joins=${joins.length} ` +
    `page_slowest_ms=${joins.length ? mb(Math.max(...joins)) : "-"} page_failures=${pageFailures} ` +
    `server_up=${alive ? "yes" : "no"}`,
);
