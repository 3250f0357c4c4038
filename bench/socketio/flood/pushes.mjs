// Many WebSocket pages from one address (127.0.0.1), as behind one NAT, all
// join "/"; then one live push is caused through the intake and the pages that
// get it are counted. The pages are lean (the `ws` package, no socket.io-client):
// each opens /socket.io/?EIO=4&transport=websocket, answers the open packet
// with "40", answers pings, and looks for the push. A handshake refused (or
// dropped) is tried again after 50-200 ms, as a page's client does; at most
// `in flight` handshakes are under way at once.
//
//   node pushes.mjs <port> <server pid> [pages] [in flight]     (default 5000 256)
//
// The push: the active track is set again (util.set_active_track, track 1)
// by POST /api/v2/events, and every joined page gets "new_track".
//
// Prints one line: pages joined, the time until all had joined, handshakes
// refused, pages lost after joining, the intake's answer, the pages that got
// the push and how long the last one took, resident memory in MB before, at
// the peak and at the end, and whether the server was still up.
import { readFileSync } from "node:fs";
import WebSocket from "ws";

const [port, pid, pages = 5000, inFlight = 256] = process.argv.slice(2).map(Number);
const SOURCE = "127.0.0.1";
const JOIN_LIMIT_MS = 180000;
const PUSH_LIMIT_MS = 10000;
const PUSH_EVENT = '42["new_track"';
const pushBody = JSON.stringify({
  time: 1,
  event_type: "util.set_active_track",
  event_data: { id: 1, name: "Track 1" },
});

const rssMb = () => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
  } catch {
    return NaN; // the server is gone
  }
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (condition, limitMs) => {
  const end = performance.now() + limitMs;
  while (!condition() && performance.now() < end) await sleep(10);
  return condition();
};

const counts = { joined: 0, refused: 0, dropped: 0, lost: 0, pushed: 0 };
let opening = 0; // handshakes under way
let toOpen = pages; // pages not open yet and not under way
let ending = false;
let pushSentAt = 0;
let lastPushMs = 0;

function openPage() {
  opening++;
  let open = false;
  const socket = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`, {
    localAddress: SOURCE,
    perMessageDeflate: false,
    handshakeTimeout: 10000,
  });
  socket.on("open", () => {
    open = true;
    opening--;
    startPages();
  });
  socket.on("message", (data) => {
    const text = data.toString();
    if (text === "2") socket.send("3");
    else if (text.startsWith("0{")) socket.send("40");
    else if (text.startsWith("40")) counts.joined++;
    else if (text.startsWith(PUSH_EVENT)) {
      counts.pushed++;
      lastPushMs = performance.now() - pushSentAt;
    }
  });
  socket.on("error", (error) => {
    if (/Unexpected server response: 400/.test(error.message)) counts.refused++;
    else if (!open) counts.dropped++;
  });
  socket.on("close", () => {
    if (ending) return;
    if (open) {
      counts.lost++;
      return;
    }
    opening--;
    setTimeout(
      () => {
        toOpen++;
        startPages();
      },
      50 + Math.random() * 150,
    );
  });
}

function startPages() {
  while (!ending && opening < inFlight && toOpen > 0) {
    toOpen--;
    openPage();
  }
}

const before = rssMb();
let peak = before;
const sampler = setInterval(() => {
  const rss = rssMb();
  if (!Number.isNaN(rss)) peak = Math.max(peak, rss);
}, 100);

const start = performance.now();
startPages();
const allJoined = await until(() => counts.joined >= pages, JOIN_LIMIT_MS);
const joinAllMs = performance.now() - start;
const joined = counts.joined;

await sleep(1000);
pushSentAt = performance.now();
let pushStatus = "-";
try {
  const answer = await fetch(`http://127.0.0.1:${port}/api/v2/events`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: pushBody,
  });
  pushStatus = answer.status;
  await answer.text();
} catch (error) {
  pushStatus = `failed(${error.message})`;
}
await until(() => counts.pushed >= counts.joined - counts.lost, PUSH_LIMIT_MS);
await sleep(500); // a push to a page counted twice would show here
const atEnd = rssMb();
clearInterval(sampler);
ending = true;

const mb = (value) => (Number.isNaN(value) ? "gone" : value.toFixed(0));
console.log(
  `websockets pages=${pages} source=${SOURCE} in_flight=${inFlight} joined=${joined} ` +
    `join_all_ms=${allJoined ? joinAllMs.toFixed(0) : "-"} refused=${counts.refused} dropped=${counts.dropped} ` +
    `lost=${counts.lost} push_answer=${pushStatus} got_push=${counts.pushed} ` +
    `last_push_ms=${counts.pushed ? lastPushMs.toFixed(0) : "-"} rss_mb before=${mb(before)} peak=${mb(peak)} ` +
    `end=${mb(atEnd)} server_up=${Number.isNaN(atEnd) ? "no" : "yes"}`,
);
process.exit(0); // the pages go with the process
