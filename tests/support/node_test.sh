#!/bin/sh
# node_test.sh <packages folder> <folder as shown> <node> <arguments>...
# Runs Node on the arguments once Node and the folder's npm packages are there,
# else says which command installs them.
packages=$1 shown=$2
shift 2
if ! command -v "$1" >/dev/null 2>&1; then
  echo "Node.js not found: run scripts/setup to install it and the npm packages of $shown" >&2
  exit 1
fi
if [ ! -d "$packages/node_modules" ]; then
  echo "run scripts/setup to install the npm packages of $shown" >&2
  exit 1
fi
# Some tests hold thousands of connections: allow as many as the hard limit does.
ulimit -Sn "$(ulimit -Hn)" 2>/dev/null || true
exec "$@"
