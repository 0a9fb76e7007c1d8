#!/usr/bin/env bash
# Compares the dynamic symbols a shared library defines with the list it must export.
#   tools/check-exports.sh <library.so> <expected-names.txt>
set -euo pipefail
lib=$1
expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
wanted=$(grep -v '^#' "$expected" | sed '/^$/d' | sort -u)
if [ "$actual" != "$wanted" ]; then
    echo "exports of $lib differ from $expected:"
    diff <(echo "$wanted") <(echo "$actual") || true
    exit 1
fi
echo "$(echo "$wanted" | wc -l) exports as expected"
