#!/usr/bin/env bash
# Runtime.evaluate round trips per second through our DevTools connection
# and through puppeteer-core, against one headless Debian chromium.
#
#   bench/devtools/evaluate_side_by_side.sh [BUILD_DIR] [N]
#
# puppeteer-core is installed with npm into BUILD_DIR/bench-devtools-node
# for this benchmark only; it connects to the chromium started here and
# never downloads a browser. Prints both rates and ours/theirs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
n="${2:-2000}"
bench="$build/bench/devtools/devtools_evaluate_bench"
node_dir="$build/bench-devtools-node"

cmake --build "$build" --target devtools_evaluate_bench >/dev/null
if [ ! -d "$node_dir/node_modules/puppeteer-core" ]; then
  mkdir -p "$node_dir"
  (cd "$node_dir" && npm init -y >/dev/null && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund puppeteer-core >/dev/null)
fi
cp "$here/puppeteer_evaluate.mjs" "$node_dir/"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
profile="$(mktemp -d)"
flags=(--headless --disable-gpu --disable-quic --no-first-run --no-default-browser-check
       --disable-background-networking --disable-component-update --disable-sync --disable-dev-shm-usage
       --remote-debugging-port="$port" --user-data-dir="$profile")
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
/usr/bin/chromium "${flags[@]}" "data:text/html,<title>Quelvane bench</title>" >/dev/null 2>&1 &
chromium_pid=$!
cleanup() { kill "$chromium_pid" 2>/dev/null || true; wait "$chromium_pid" 2>/dev/null || true; rm -rf "$profile"; }
trap cleanup EXIT
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/json/version" >/dev/null && break
  sleep 0.1
done

rate() { sed -E 's/.*: ([0-9]+)\/s/\1/'; }
ours_line="$("$bench" "$port" "$n")"
theirs_line="$(cd "$node_dir" && node puppeteer_evaluate.mjs "$port" "$n")"
echo "$ours_line"
echo "$theirs_line"
awk -v a="$(echo "$ours_line" | rate)" -v b="$(echo "$theirs_line" | rate)" \
  'BEGIN { printf "ours/theirs: %.2f\n", a / b }'
