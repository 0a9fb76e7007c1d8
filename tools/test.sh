#!/usr/bin/env bash
# Installs what is needed, builds the normal, ASan+UBSan, TSan and fuzz builds, and runs every
# test inside the test sandbox, then each fuzz target for a bounded time.
#   tools/test.sh            everything
#   KESTRO_TEST_PRESETS="default" tools/test.sh    only some builds
#   KESTRO_TEST_REPEAT=3 tools/test.sh             each test until it fails, at most 3 times
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/install-deps.sh

jobs=$(nproc)
presets=${KESTRO_TEST_PRESETS:-"default asan tsan"}
fuzz_seconds=${KESTRO_FUZZ_SECONDS:-15}
repeat=()
if [ "${KESTRO_TEST_REPEAT:-1}" -gt 1 ]; then repeat=(--repeat "until-fail:$KESTRO_TEST_REPEAT"); fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp"

failed=0
for preset in $presets; do
    echo "=== build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
done
# The presets use Ninja; a plain "cmake -S . -B build" uses Make, which makes no output folders by
# itself. The drawn resources are where that went wrong once.
echo "=== build: resources with the default generator"
env -u CMAKE_GENERATOR cmake -S . -B build/plain -DKESTRO_BUILD_TESTS=OFF >/dev/null
cmake --build build/plain --target kestro_resources -j"$jobs"

for preset in $presets; do
    echo "=== tests: $preset"
    # Every test also runs in a sandbox of its own (see cmake/KestroTesting.cmake).
    if ! tools/sandbox.sh ctest --test-dir "build/$preset" --output-on-failure -j"$(( jobs > 4 ? jobs / 2 : 2 ))" --timeout 600 "${repeat[@]}"; then
        failed=1
    fi
done

if [ "${KESTRO_SKIP_FUZZ:-0}" != 1 ]; then
    echo "=== build: fuzz"
    cmake --preset fuzz >/dev/null
    mapfile -t fuzz_targets < <(awk 'NF { n = split($1, p, "/"); print p[n] }' build/fuzz/fuzz-targets.txt)
    cmake --build --preset fuzz -j"$jobs" --target "${fuzz_targets[@]}"
    fuzz_total=0
    fuzz_failed=0
    fuzz_coverage=()
    while read -r binary corpus; do
        [ -n "$binary" ] || continue
        fuzz_total=$((fuzz_total + 1))
        work=$(mktemp -d)
        seeds=()
        [ -n "$corpus" ] && [ -d "$corpus" ] && seeds=("$corpus")
        echo "--- fuzz $(basename "$binary") for ${fuzz_seconds}s"
        if ! tools/sandbox.sh "$binary" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
                "$work" "${seeds[@]}" >"$work.log" 2>&1; then
            tail -n 40 "$work.log"
            fuzz_failed=$((fuzz_failed + 1))
        fi
        # libFuzzer's last status line (DONE, or the crash) holds the run's coverage.
        cov=$(grep -o 'cov: [0-9]*' "$work.log" | tail -n 1 || true)
        fuzz_coverage+=("$(basename "$binary") ${cov:-cov: none}")
        rm -rf "$work" "$work.log"
    done < build/fuzz/fuzz-targets.txt
    echo "fuzz coverage after ${fuzz_seconds}s each:"
    printf '  %s\n' "${fuzz_coverage[@]}"
    echo "fuzz: $((fuzz_total - fuzz_failed)) passed, $fuzz_failed failed"
    [ "$fuzz_failed" -eq 0 ] || failed=1
fi

exit $failed
