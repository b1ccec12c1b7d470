#!/usr/bin/env bash
# The C++ suites that exercise parsing and network input (the bridges, the demo service with its
# hostile-peer cases) built with AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder
# of their own. Leak detection is off: LeakSanitizer's tracer crashes at the exit of these
# multi-threaded GLib processes on this platform.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}-sanitize
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$(nproc)" --target bridge_tests qv-demo-service-tests
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 G_SLICE=always-malloc
"$build/src/main/bridge_tests"
"$build/service/qv-demo-service-tests"
