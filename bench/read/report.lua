-- wrk script: prints one line of figures at the end of a run: requests per
-- second, mean, 50th and 99th percentile latency, and the requests that failed
-- (connection errors, time-outs and answers with a status of 400 or more).
function done(summary, latency)
  local e = summary.errors
  local failed = e.connect + e.read + e.write + e.timeout + e.status
  io.write(string.format("rps=%.1f mean_ms=%.3f p50_ms=%.3f p99_ms=%.3f failed=%d requests=%d bytes=%d "
    .. "connect/read/write/status/timeout=%d/%d/%d/%d/%d\n",
    summary.requests / (summary.duration / 1e6), latency.mean / 1000, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, failed, summary.requests, summary.bytes, e.connect, e.read, e.write, e.status,
    e.timeout))
end
