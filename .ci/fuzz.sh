#!/usr/bin/env bash
# CI: builds the libFuzzer targets (clang, AddressSanitizer and UBSan) and runs
# each for a bounded time from its committed corpus. A crash fails the run and
# its input is printed in base64. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}

bash .ci/packages.sh fuzz

build=$root/build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTESK_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j"$(nproc)" --target fuzz_parameter_file fuzz_data_file fuzz_grid_file \
  fuzz_coldstart

# The targets write their input files for every run: keep them in memory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

failed=0
for entry in parameter_file:4096 data_file:16384 grid_file:16384 coldstart:32768; do
  target=${entry%%:*}
  work=$build/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzz $target for ${seconds}s"
  # Absolute paths: the targets work in a directory of their own.
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len="${entry##*:}" \
      -dict="$root/fuzz/dict/$target.dict" -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$root/fuzz/corpus/$target" >"$work/log" 2>&1; then
    failed=1
    tail -n 60 "$work/log"
    for input in "$work"/artifacts/*; do
      [ -f "$input" ] || continue
      echo "-- $target input $(basename "$input"), base64:"
      base64 "$input"
    done
  fi
  grep -E '^(Done|#[0-9]+ +DONE)' "$work/log" || true
done
exit $failed
