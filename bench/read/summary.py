#!/usr/bin/env python3
"""Medians and quartiles of a read benchmark's runs (runs.tsv of run.sh).

    summary.py <runs.tsv>

Per request: the server's rate over 8 connections against pgbench's with 8
clients (the ratio taken pair by pair, a pair being the two runs of one
repetition), the latencies, the rate over 64 connections against the one over
8 of the same repetition, failed requests, CPU per request and the server's
resident memory over the runs. Then the lap intake alone and under read load.
Figures are "median [first quartile–third quartile]".
"""
import csv
import statistics
import sys
from collections import defaultdict


def spread(values, digits=0):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    median = statistics.median(values)
    if len(values) < 3:
        return f"{median:,.{digits}f}"
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return f"{median:,.{digits}f} [{q1:,.{digits}f}–{q3:,.{digits}f}]"


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def load(path):
    runs = defaultdict(dict)  # (request, kind, connections) -> {rep: row}
    with open(path) as file:
        for order, row in enumerate(csv.DictReader(file, delimiter="\t")):
            row["order"] = order
            runs[(row["request"], row["kind"], row["connections"])][row["rep"]] = row
    return runs


def column(rows, name):
    return [number(row[name]) for row in rows.values()]


def paired(a, b, name):
    """a[name] / b[name] for each repetition present in both."""
    return [number(a[r][name]) / number(b[r][name]) for r in a if r in b and number(b[r][name])]


def requests_table(runs):
    names = list(dict.fromkeys(request for request, kind, _ in runs if kind in ("server", "pgbench")))
    names = [n for n in names if n not in ("laps", "read_load")]
    print("request | server 8 req/s | pgbench 8 /s | ratio (pairs) | p50 ms | p99 ms | "
          "server 64 req/s | 64/8 (pairs) | p99 64 ms | failed 8/64 | server µs/req | machine µs/req "
          "server/pgbench | RSS kB first→last (max)")
    for name in names:
        s8 = runs.get((name, "server", "8"), {})
        s64 = runs.get((name, "server", "64"), {})
        pg = runs.get((name, "pgbench", "8"), {})
        ratio = paired(s8, pg, "rps")
        scale = paired(s64, s8, "rps")
        failed = f"{sum(int(r['failed']) for r in s8.values())}/{sum(int(r['failed']) for r in s64.values())}"
        rss = [int(r["rss_kb"]) for r in sorted([*s8.values(), *s64.values()], key=lambda r: r["order"])]
        memory = f"{rss[0]:,}→{rss[-1]:,} ({max(rss):,})" if rss else "-"
        print(" | ".join([
            name, spread(column(s8, "rps")), spread(column(pg, "rps")),
            spread([100 * r for r in ratio]) + " %" if ratio else "-",
            spread(column(s8, "p50_ms"), 2), spread(column(s8, "p99_ms"), 2),
            spread(column(s64, "rps")), spread([100 * r for r in scale]) + " %" if scale else "-",
            spread(column(s64, "p99_ms"), 2), failed,
            spread(column(s8, "server_us")),
            f"{spread(column(s8, 'machine_us'))} / {spread(column(pg, 'machine_us'))}",
            memory,
        ]))


def intake_table(runs):
    laps = {kind: rows for (request, kind, _), rows in runs.items() if request == "laps"}
    if not laps:
        return
    reads = {kind: rows for (request, kind, _), rows in runs.items() if request == "read_load"}
    print()
    print("lap intake, 8 connections | laps/s | ratio to pgbench alone (pairs) | read load, 64 connections: req/s | "
          "p99 ms | failed")
    for kind in ("intake", "pgbench", "intake_under_read_load", "pgbench_under_read_load"):
        rows = laps.get(kind, {})
        ratio = paired(rows, laps.get("pgbench", {}), "rps")
        read = reads.get(f"during_{kind}", {})
        print(" | ".join([
            kind, spread(column(rows, "rps")), spread([100 * r for r in ratio]) + " %" if ratio else "-",
            spread(column(read, "rps")) if read else "-", spread(column(read, "p99_ms"), 2) if read else "-",
            str(sum(int(r["failed"]) for r in read.values() if r["failed"] != "-")) if read else "-",
        ]))


def main():
    runs = load(sys.argv[1])
    loads = [number(r["load"]) for rows in runs.values() for r in rows.values()]
    print(f"machine load average over the runs: {spread(loads, 1)}")
    requests_table(runs)
    intake_table(runs)


if __name__ == "__main__":
    main()
