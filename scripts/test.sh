#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite;
# then builds the program and its tests once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (./build-sanitize, CORVANE_SANITIZE=ON) and runs
# the suite again there, where any sanitizer report fails the test that hit
# it. The window tests are left out of that second run: the software OpenGL
# stack under the virtual X server is not built with the sanitizers.
#
#   scripts/test.sh [CTEST_ARGS...]
#   CORVANE_SKIP_SANITIZE=1 scripts/test.sh   # the normal suite only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
start=$SECONDS
"$root/scripts/build.sh"
echo "== install and build took $((SECONDS - start)) s" >&2
start=$SECONDS
(cd "$root/build" && ctest --output-on-failure -j"$jobs" "$@")
echo "== tests took $((SECONDS - start)) s" >&2

[ "${CORVANE_SKIP_SANITIZE:-0}" = 1 ] && exit 0
echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)" >&2
start=$SECONDS
sanitize="$root/build-sanitize"
# -O1, as the sanitizers' own guides advise: it compiles in about half the
# time of -O3 with these checks in, and the reports stay as precise.
cmake -S "$root" -B "$sanitize" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF >&2
cmake --build "$sanitize" -j"$jobs" --target corvane corvane_tests >&2
echo "== sanitizer build took $((SECONDS - start)) s" >&2
cd "$sanitize"
# The normal pass's measured test times order this pass too (ctest starts the
# costliest first), so that its longest test does not start near the end.
mkdir -p Testing/Temporary
cp -f "$root/build/Testing/Temporary/CTestCostData.txt" Testing/Temporary/ 2>/dev/null || true
# Leaks are reported at exit of each test process, except those the kernel's
# exchange libraries make on their own (scripts/lsan-kernel.supp).
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/scripts/lsan-kernel.supp" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" -E '^gui_tests$' "$@"
echo "== sanitizer pass took $((SECONDS - start)) s (build and tests)" >&2
