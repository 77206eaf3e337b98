#!/usr/bin/env bash
# run.sh BUILD SECONDS [TARGET...]: runs the fuzz targets side by side at the lowest priority,
# each for SECONDS, from the seeds of make_seeds.sh, and prints for each the executions done and
# the findings (crashes, timeouts, running out of memory; kept in BUILD/artifacts/<target>/).
set -uo pipefail
build="$1"
seconds="$2"
shift 2
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_decoders fuzz_cache fuzz_project fuzz_image_list fuzz_lightroom)
here="$(cd "$(dirname "$0")" && pwd)"
"$here/make_seeds.sh" "$build" "$build/seeds"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # Fork mode goes on after a finding, so every target runs its whole time; a decode that takes
  # minutes (LibRaw under the sanitizers) is noted as a timeout, not a stop.
  nice -n 19 "$build/$t" "$build/corpus/$t" "$build/seeds/$t" -max_total_time="$seconds" \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -rss_limit_mb=4096 -timeout=120 -max_len=262144 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" > "$build/$t.log" 2>&1 &
done
wait
for t in "${targets[@]}"; do
  runs=$(grep -aoE '^#[0-9]+' "$build/$t.log" | tail -1 | tr -d '#')
  crashes=$(find "$build/artifacts/$t" -type f | wc -l)
  echo "$t: ${runs:-?} executions, $crashes finding(s) in $build/artifacts/$t"
done
