#!/usr/bin/env bash
# Every test: the interface's checks and unit tests, the C++ tests, the end-to-end suite.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
failed=()

step() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
}

step "typecheck" npx tsc --noEmit
step "lint" npm run --silent lint
step "c++ format" bash -c "git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror"
step "unit (vitest)" npx vitest run
step "c++ (ctest)" tools/test-session.sh ctest --test-dir "$build" --output-on-failure
step "c++ sanitizers" env BUILD="$build" tools/sanitizer-tests.sh
step "end-to-end" tools/test-session.sh node --test --test-concurrency=1 tests/e2e/

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
