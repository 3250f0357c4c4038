// Many pages from one address (127.0.0.1) coming back all at once: socket.io-
// client pages with their default settings (long-polling, then WebSocket;
// reconnection with its own delays) spread over worker processes. Once all
// have joined it prints "joined N"; then the server is restarted by the
// caller, and it reports how many came back, how long the last one took, and
// how many handshakes the server refused on the way.
//
//   node reconnect.mjs <port> <pages> [seconds to wait for the reconnection]
import { fork } from "node:child_process";
import { io } from "socket.io-client";

const WORKERS = 8;

if (process.argv[2] === "worker") {
  const [, , , url, countText] = process.argv;
  const count = Number(countText);
  let joined = 0;
  let refused = 0;
  for (let i = 0; i < count; i++) {
    const socket = io(url, { forceNew: true });
    socket.on("connect", () => {
      joined++;
      process.send({ joined, refused });
    });
    socket.on("disconnect", (reason) => {
      if (reason !== "transport close" && reason !== "transport error") console.error(reason);
      joined--;
      process.send({ joined, refused });
    });
    // Refused by the hub (400), as against a server not listening yet.
    socket.on("connect_error", (error) => {
      if (error.description === 400) refused++;
      process.send({ joined, refused });
    });
  }
  process.on("message", (message) => message === "exit" && process.exit(0));
} else {
  const [port, pages, wait = 120] = process.argv.slice(2).map(Number);
  const url = `http://127.0.0.1:${port}`;
  const states = Array.from({ length: WORKERS }, () => ({ joined: 0, refused: 0 }));
  const total = (key) => states.reduce((sum, state) => sum + state[key], 0);
  let phase = "first";
  let refusedBefore = 0;
  let lostAt = 0;
  let lastBack = 0;
  const start = performance.now();
  let firstJoinMs = 0;
  const done = new Promise((resolve) => {
    const workers = Array.from({ length: WORKERS }, (_, w) => {
      const share = Math.floor(pages / WORKERS) + (w < pages % WORKERS ? 1 : 0);
      const worker = fork(new URL(import.meta.url).pathname, ["worker", url, String(share)]);
      worker.on("message", (state) => {
        states[w] = state;
        const joined = total("joined");
        if (phase === "first" && joined === pages) {
          firstJoinMs = performance.now() - start;
          phase = "joined";
          refusedBefore = total("refused");
          console.log(`joined ${pages}`);
        } else if (phase === "joined" && joined < pages) {
          phase = "lost";
          lostAt = performance.now();
        } else if (phase === "lost" && joined === pages) {
          lastBack = performance.now() - lostAt;
          resolve(workers);
        }
      });
      return worker;
    });
    // Unreferenced: once all are back, this timer must not keep the process on.
    setTimeout(() => resolve(workers), wait * 1000 + 60000).unref();
  });
  const progress = setInterval(() => {
    const seconds = ((performance.now() - start) / 1000).toFixed(0);
    console.error(`${seconds}s ${phase}: joined ${total("joined")} refused ${total("refused")}`);
  }, 5000);
  const workers = await done;
  clearInterval(progress);
  workers.forEach((worker) => worker.send("exit"));
  console.log(
    `pages=${pages} first_join_all_ms=${firstJoinMs.toFixed(0)} refused_first=${refusedBefore} ` +
      `back=${total("joined")} last_back_ms=${lastBack ? lastBack.toFixed(0) : "-"} ` +
      `refused_on_reconnect=${total("refused") - refusedBefore}`,
  );
}
