// The reference for the benchmark: a Node.js socket.io 4.8 server doing what
// the C++ bench server does, at socket.io's default settings but for the
// payload limit, which matches the hub's. Prints "port N"; ends on SIGTERM or
// when its lifetime (seconds, first argument, default 900) is over.
import { createServer } from "node:http";
import { Server } from "socket.io";

const http = createServer((req, res) => {
  const url = new URL(req.url, "http://localhost");
  if (req.method === "POST" && url.pathname === "/emit") {
    const seq = Number(url.searchParams.get("seq") ?? 0);
    const count = Number(url.searchParams.get("count") ?? 1);
    const pad = "x".repeat(Number(url.searchParams.get("pad") ?? 0));
    for (let i = 0; i < count; i++) io.emit("tick", { seq: seq + i, t: Number(process.hrtime.bigint()), pad });
    res.end(String(count));
  } else if (url.pathname === "/joined") {
    res.end(String(io.of("/").sockets.size));
  } else if (req.method === "POST" && url.pathname === "/gc") {
    global.gc?.();
    res.end("ok");
  } else if (!url.pathname.startsWith("/socket.io")) {
    res.statusCode = 404;
    res.end();
  }
});
const io = new Server(http, { maxHttpBufferSize: 100000 });
http.listen(0, "127.0.0.1", () => console.log(`port ${http.address().port}`));
setTimeout(() => process.exit(0), Number(process.argv[2] ?? 900) * 1000).unref();
