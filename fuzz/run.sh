#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build for SECONDS each, on a copy of their seed corpus, so the
# repository is not written: run.sh BUILD_DIR SECONDS [TARGET...] (all targets by default).
# Fails on the first target that finds a crash; its input is kept in the printed folder.
set -euo pipefail
fuzz=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in "$fuzz"/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

for target in "${targets[@]}"; do
  work=$(mktemp -d "${TMPDIR:-/tmp}/tovrik-$target.XXXXXX")
  cp -r "$fuzz/corpus/$target" "$work/corpus"
  dict=()
  [ -f "$fuzz/$target.dict" ] && dict=(-dict="$fuzz/$target.dict")
  echo "== $target: ${seconds} s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "${dict[@]}" \
      "$work/corpus" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "$target failed; the log and the crashing input are in $work" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|Done)' "$work/log" || true
  rm -rf "$work"
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
