#!/usr/bin/env bash
# Builds the demonstration client and the UCP test centre and runs them
# together on 127.0.0.1, so that the client can connect and try every
# button. TLVN_CENTRE_PORT chooses the centre's port (default 5001); the
# centre's traffic goes to build/ucp_test_centre.log and it ends with the
# client. TLVN_JOBS=n limits the parallel compilers.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tlvnlib >/dev/null
# Only what runs here: the tests and benchmarks are scripts/test.sh's.
cmake --build build --target democlient ucp_test_centre ${TLVN_JOBS:+-j "$TLVN_JOBS"}

client=(./build/demo/democlient)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "No display: running the client in a virtual X server (invisible; end it with Ctrl+C)."
    echo "scripts/screenshots.sh renders its windows to PNG files."
    client=(xvfb-run -a "${client[@]}")
  else
    echo "No display (DISPLAY is not set) and no xvfb-run: run this from a desktop session." >&2
    exit 1
  fi
fi

port="${TLVN_CENTRE_PORT:-5001}"
log=build/ucp_test_centre.log
./build/examples/ucp_test_centre "$port" >"$log" 2>&1 &
centre=$!
trap 'kill "$centre" 2>/dev/null || true; wait "$centre" 2>/dev/null || true' EXIT

# Wait until the centre listens (or has given up, e.g. the port is taken).
for _ in $(seq 50); do
  grep -q "listening" "$log" && break
  kill -0 "$centre" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
echo "UCP test centre on 127.0.0.1:$port: in the client, set SMSC address 127.0.0.1 and Port $port, then"
echo "Connect, Initialize, Submit. Centre traffic: $log"
"${client[@]}" "$@"
