#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in a build folder of their own and runs each for
# FUZZ_SECONDS (default 60) from its committed seed corpus. New inputs the fuzzer finds stay in the
# build folder; a crash stops the run and leaves its input there (fix it, then add the input to
# fuzz/corpus/<target>/ and a case to the target code's suite).
#   FUZZ_SECONDS=20 tools/fuzz.sh [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}-fuzz
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_ipc_message fuzz_bridge_scope fuzz_request_body fuzz_service_routes)

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  echo "== $target (${seconds} s)"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/crashes/$target"
  # -timeout: an input that takes this long is a hang, which counts as a crash.
  "$build/$target" "$corpus" "fuzz/corpus/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$build/crashes/$target/" -print_final_stats=1 2>"$build/$target.log" ||
    {
      tail -n 60 "$build/$target.log"
      echo "fuzz: $target failed; the input is in $build/crashes/$target/" >&2
      exit 1
    }
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added)' "$build/$target.log" || true
done
echo "fuzz: every target ran ${seconds} s without a crash"
