#!/usr/bin/env bash
# Installs what is needed, builds everything and starts Kestro.
#   tools/run.sh                        Kestro in the test sandbox (see below)
#   KESTRO_REAL_NETWORK=1 tools/run.sh  Kestro on this machine's own network
# Kestro broadcasts on every adapter and dials the ".1" address of each local subnet when a code
# finds nothing. Unless told otherwise it runs in the test sandbox, a network namespace of its
# own, on the display given in DISPLAY (else a private Xvfb and PulseAudio).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
if [ "${KESTRO_REAL_NETWORK:-0}" = 1 ]; then
    exec build/default/bin/Kestro "$@"
fi
opts=()
[ -n "${DISPLAY:-}" ] || opts=(--x11 --pulse)
exec tools/sandbox.sh "${opts[@]}" build/default/bin/Kestro "$@"
