#!/usr/bin/env bash
# Installs what is needed, builds everything and starts Kestro.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
if [ -x build/default/bin/Kestro ]; then
    exec build/default/bin/Kestro
fi
echo "Built the libraries into build/default/bin. The main program Kestro is not there yet."
