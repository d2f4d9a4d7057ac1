#!/usr/bin/env bash
# Builds Tovrik and starts it on the sample board: the board server first, the viewer in sample/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it under a virtual one with  xvfb-run -a tools/run.sh" >&2
  exit 1
fi
"$top/tools/deps.sh"
"$top/tools/build.sh" "$top/build"
"$top/build/board/tovrik-board" &
board=$!
trap 'kill $board 2>/dev/null; wait $board 2>/dev/null || true' EXIT
cd "$top/sample"
"$top/build/app/tovrik"
