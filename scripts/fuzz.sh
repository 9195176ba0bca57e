#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into ./build-fuzz, makes the seed corpora from
# the sample meshes in ../shared/meshes (cut down to small files), and runs
# each target for the given number of seconds, at the lowest CPU priority.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   targets: fuzz_stl fuzz_obj fuzz_convert (default: all three)
#
# Corpora grow in build-fuzz/corpus/TARGET; inputs that crash, leak, hang or
# run out of memory land in build-fuzz/findings/TARGET. Keep each one as a
# regression case under tests/regressions/ (the test suite replays them).
# The CPU time used per target is printed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_stl fuzz_obj fuzz_convert)

"$root/scripts/install-deps.sh"
build="$root/build-fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF "${launcher[@]}" >&2
cmake --build "$build" -j"$(nproc)" --target make_seeds "${targets[@]}" >&2

seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
  ASAN_OPTIONS=detect_leaks=0 "$build/make_seeds" "$root/../shared/meshes" "$seeds" >&2
fi

summary=()
for t in "${targets[@]}"; do
  case "$t" in
    # The time-outs are wall-clock: at the lowest priority on a busy machine
    # a unit may wait long for the CPU, so they only catch real hangs.
    fuzz_stl)     seed_dir="$seeds/stl";     opts=(-max_len=65536 -timeout=120) ;;
    fuzz_obj)     seed_dir="$seeds/obj";     opts=(-max_len=65536 -timeout=120) ;;
    fuzz_convert) seed_dir="$seeds/convert"; opts=(-max_len=6144 -timeout=600) ;;
    *) echo "unknown target: $t" >&2; exit 2 ;;
  esac
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  echo "== $t for ${seconds}s" >&2
  start=$(awk '{print $14+$15+$16+$17}' /proc/$$/stat)
  set +e
  # The kernel keeps a few process-wide objects alive until exit: leak
  # reports there are noise, so leaks are checked by the test suite only.
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 19 "$build/$t" "${opts[@]}" -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$seed_dir" 2>"$build/findings/$t.log"
  status=$?
  set -e
  end=$(awk '{print $14+$15+$16+$17}' /proc/$$/stat)
  ticks=$(getconf CLK_TCK)
  cpu=$(awk -v a="$start" -v b="$end" -v t="$ticks" 'BEGIN{printf "%.0f", (b-a)/t}')
  found=$(find "$build/findings/$t" -type f | wc -l)
  tail -n 12 "$build/findings/$t.log" >&2
  summary+=("$t: exit $status, ${cpu}s CPU, $(find "$build/corpus/$t" -type f | wc -l) corpus files, $found findings")
done
printf '%s\n' "${summary[@]}"
