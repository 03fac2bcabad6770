#!/usr/bin/env bash
# `make fuzz`: builds every harness with clang (ASan + UBSan, libFuzzer) into build-fuzz/ and runs
# each for FUZZ_SECONDS (default 60) on a copy of its seed corpus, then prints executions and
# coverage per harness. Findings land in build-fuzz/findings/<harness>/ and fail the run.
# FUZZ_ONLY=<name> runs one harness; FUZZ_JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${FUZZ_JOBS:-4}

CLANG_VERSION=$(bash fuzz/deps.sh | tail -1)

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="clang-$CLANG_VERSION" -DCMAKE_CXX_COMPILER="clang++-$CLANG_VERSION"
fi
cmake --build "$BUILD" -j "$JOBS" --target harnesses

summary=()
failed=0
for harness in "$BUILD"/bin/*_fuzz; do
  name=$(basename "$harness" _fuzz)
  if [ -n "${FUZZ_ONLY:-}" ] && [ "$FUZZ_ONLY" != "$name" ]; then continue; fi
  work="$BUILD/corpus/$name"
  findings="$BUILD/findings/$name"
  mkdir -p "$work" "$findings"
  seeds="fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  # A dictionary of the input's tokens, when the harness has one (fuzz/dict/<name>.dict), else the
  # JSON one for harnesses whose seeds are JSON.
  dict=""
  if [ -f "fuzz/dict/$name.dict" ]; then dict="-dict=fuzz/dict/$name.dict"
  elif [ -n "$seeds" ] && head -c1 -q "$seeds"/* 2>/dev/null | grep -q '{'; then dict="-dict=fuzz/dict/json.dict"; fi
  echo "== $name: ${SECONDS_EACH}s"
  log="$BUILD/$name.log"
  # New inputs go to the work folder; the committed seeds stay as they are.
  if "$harness" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$findings/" $dict "$work" $seeds >"$log" 2>&1; then
    status=ok
  else
    status="FINDING (see $log and $findings/)"
    failed=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -oE '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || echo "cov: ?")
  corpus=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -1 || echo "corp: ?")
  summary+=("$(printf '%-20s %12s execs  %-22s %-18s %s' "$name" "$execs" "$cov" "$corpus" "$status")")
done

echo
echo "harness              executions  coverage (edges, features)  corpus  result"
printf '%s\n' "${summary[@]}"
exit $failed
