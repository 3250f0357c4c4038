#!/usr/bin/env python3
"""Turns the cluster's statement log of one capture into pgbench scripts.

    capture.py <statement log> <output folder>

The log holds, between the markers "SELECT 'read-bench request NAME'", the
statements that the server's sessions ran for the request NAME (logged with
log_statement = 'all'). For each request this writes NAME.pgbench, the
statements in the order they were logged, each parameter a pgbench variable,
and NAME.args, the variables' values as pgbench -D arguments, one a line; with
pgbench -M prepared each statement is then prepared once and run with bound
parameters, as the server does. Prints the number of statements per request.
"""
import re
import sys
from pathlib import Path

ENTRY = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d+)? \S+ \[(\d+)\] ([A-Z]+):  (.*)$")
MARKER = re.compile(r"^statement: SELECT 'read-bench request (\S+)'$")
EXECUTE = re.compile(r"^execute [^:]+: (.*)$", re.S)
SIMPLE = re.compile(r"^statement: (.*)$", re.S)
PARAMETER = re.compile(r"\$(\d+) = (NULL|'((?:[^']|'')*)')(?:, |$)")
PLACEHOLDER = re.compile(r"\$(\d+)\b")


def entries(lines):
    """(pid, level, text) of each log message; continuation lines (the log
    puts a tab in front of them) belong to the message above them."""
    current = None
    for line in lines:
        match = ENTRY.match(line)
        if match:
            if current:
                yield current
            current = [match[1], match[2], match[3]]
        elif current:
            current[2] += "\n" + line.removeprefix("\t")
    if current:
        yield current


def requests(lines):
    """{name: [(sql, {number: value or None})]} in the order of the log."""
    found, name, last_of = {}, None, {}
    for pid, level, text in entries(lines):
        marker = MARKER.match(text)
        if marker:
            name = None if marker[1] == "end" else marker[1]
            if name:
                found[name] = []
            continue
        if name is None:
            continue
        if level == "LOG":
            statement = EXECUTE.match(text) or SIMPLE.match(text)
            if statement:
                found[name].append((statement[1], {}))
                last_of[pid] = found[name][-1]
        elif level == "DETAIL" and text.startswith("parameters: ") and pid in last_of:
            for match in PARAMETER.finditer(text[len("parameters: "):]):
                value = None if match[2] == "NULL" else match[3].replace("''", "'")
                last_of[pid][1][int(match[1])] = value
    return found


def write_script(folder, name, statements):
    script = [f"-- The statements the server ran for the request {name}, as logged."]
    args = []
    for index, (sql, parameters) in enumerate(statements, start=1):
        def variable(match):
            number = int(match[1])
            if parameters.get(number) is None:
                return "NULL"
            args.append(f"s{index}_{number}={parameters[number]}")
            return f":s{index}_{number}"

        script.append(PLACEHOLDER.sub(variable, sql.rstrip().rstrip(";")) + ";")
    (folder / f"{name}.pgbench").write_text("\n".join(script) + "\n")
    (folder / f"{name}.args").write_text("".join(f"{arg}\n" for arg in args))


def main():
    log, folder = Path(sys.argv[1]), Path(sys.argv[2])
    for name, statements in requests(log.read_text(errors="replace").splitlines()).items():
        if statements:
            write_script(folder, name, statements)
        print(f"{name} statements={len(statements)}")


if __name__ == "__main__":
    main()
