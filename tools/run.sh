#!/usr/bin/env bash
# Builds the two programs and starts them on the sample board: the board server first, then,
# once it listens, the viewer in sample/: run.sh [--port PORT] (the board's port, 8061 unless
# given). It ends with the viewer (End, its close box or Ctrl+C) and takes the board with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=8061
if [ $# -eq 2 ] && [ "$1" = "--port" ]; then
  port=$2
elif [ $# -ne 0 ]; then
  echo "usage: tools/run.sh [--port PORT]" >&2
  exit 2
fi
"$top/tools/deps.sh" programs
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it under a virtual one with  xvfb-run -a tools/run.sh" >&2
  exit 1
fi
cd "$top"
# A first configure leaves the tests out (the programs preset), so that it needs neither
# GoogleTest, PCRE2 nor cpp-httplib; a build folder configured with its tests keeps them.
[ -f build/CMakeCache.txt ] || cmake --preset programs >/dev/null
cmake --build --preset programs -j "$(nproc)"

# The board's first line says it listens; a board that cannot listen ends with its reason on
# standard error instead, and the viewer, which could only show a failure, is not started.
exec {board_output}< <(exec build/board/tovrik-board --port "$port")
board=$!
trap 'kill "$board" 2>/dev/null || true' EXIT
read_status=0
IFS= read -r -t 30 -u "$board_output" line || read_status=$?
why=""
if [ "$read_status" -gt 128 ]; then
  why="it has not said that it listens after 30 s"
elif [ "$read_status" -ne 0 ]; then
  board_status=0
  wait "$board" || board_status=$?
  why="it ended with status $board_status"
elif [[ $line != *"listening on"* ]]; then
  why="it said: $line"
fi
if [ -n "$why" ]; then
  echo "tools/run.sh: tovrik-board did not start ($why), so the viewer was not started." \
    "If another program holds port $port, choose a free one: tools/run.sh --port $((port + 1))" >&2
  exit 1
fi
echo "$line"
cat <&"$board_output" &

cd sample
"$top/build/app/tovrik" --board "http://127.0.0.1:$port"
