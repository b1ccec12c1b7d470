#!/usr/bin/env bash
# Runs every benchmark in bench/; never fails once they ran (figures are for reading, not gating).
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD=${BUILD:-build}
tools/test-session.sh node bench/startup/run.mjs || echo "bench startup: failed to run"
"$BUILD/bench/service/qv-bench-service" --service "$BUILD/service/qv-demo-service" || echo "bench service: failed to run"
"$BUILD/bench/service/qv-bench-hostile-soak" --service "$BUILD/service/qv-demo-service" || echo "bench service/hostile-soak: failed to run"
tools/test-session.sh node bench/bridge/run.mjs || echo "bench bridge: failed to run"
tools/test-session.sh node bench/candles/run.mjs || echo "bench candles: failed to run"
tools/test-session.sh node bench/chart/run.mjs || echo "bench chart: failed to run"
tools/test-session.sh node bench/report/run.mjs || echo "bench report: failed to run"
node bench/indicators/run.mjs || echo "bench indicators: failed to run"
node bench/smart-money/run.mjs || echo "bench smart-money: failed to run"
exit 0
