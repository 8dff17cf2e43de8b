#!/usr/bin/env bash
# CI: the suite built with ThreadSanitizer in its own build directory; first
# the thread tests (evaluation from many threads, concurrent creations beside
# evaluations, a stop beside evaluating threads), then, if they are clean,
# the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/packages.sh tests

# A report makes the test's process exit with a failure status.
export TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_TSAN=ON
cmake --build build-tsan -j"$(nproc)"

echo "== evaluation from many threads, concurrent creations and a stop beside them, under ThreadSanitizer"
ctest --test-dir build-tsan --output-on-failure -R '^ThreadsTest\.'
echo "== the whole suite under ThreadSanitizer"
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)"
