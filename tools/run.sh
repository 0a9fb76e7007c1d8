#!/usr/bin/env bash
# Installs what is needed, builds everything and starts Kestro beside a receiver to cast to.
#   tools/run.sh                        Kestro and the test receiver in the test sandbox
#   tools/run.sh --no-receiver          Kestro alone in the test sandbox
#   tools/run.sh --verbose              the programs' output on the terminal, not in log files
#   tools/run.sh --mirror-back          the test receiver offers mirror-back and plays a test picture
#   tools/run.sh --password DIGITS      the test receiver asks Kestro for this password
#   tools/run.sh --help                 this help
#   KESTRO_REAL_NETWORK=1 tools/run.sh  Kestro alone on this machine's own network
# Other arguments go to Kestro. Kestro broadcasts on every adapter and dials the ".1" address of
# each local subnet when a code finds nothing, so unless told otherwise it runs in the test
# sandbox, a network namespace of its own, on the display given in DISPLAY (else a private Xvfb
# and PulseAudio). The test receiver listens there on 10.213.0.2.
# KESTRO_BUILD_DIR names a build that is already made: its programs start, nothing is installed
# or built (the tests run this script so).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" = "--inside-sandbox" ]; then
    # In the sandbox: start the programs, and stop them all on Ctrl+C, TERM or Kestro's exit.
    shift
    bin=$KESTRO_RUN_BIN
    logs=$KESTRO_RUN_LOGS
    pids=()
    stop() { [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true; }
    trap stop INT TERM
    start() {
        local log=$1
        shift
        if [ "$KESTRO_RUN_VERBOSE" = 1 ]; then "$@" & else "$@" >"$logs/$log" 2>&1 & fi
        pids+=($!)
    }
    # Kestro quits at once, without a word, while another copy of it runs for this user (its lock
    # file is held): say so, and leave the running copy's logs alone.
    lock=${TMPDIR:-/tmp}/com.vemro.screen_sender-$(id -u).lock
    if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ]; then
        lock=$XDG_RUNTIME_DIR/com.vemro.screen_sender.lock
    fi
    if [ -e "$lock" ] && ! flock -n "$lock" true; then
        echo "Kestro is already running on this desktop: its window (or its tray icon) is there." >&2
        echo "Quit it first to start it again with this script." >&2
        exit 1
    fi
    # The receiver's own options: digits and flags only, so a plain split keeps them.
    # shellcheck disable=SC2086
    [ "$KESTRO_RUN_RECEIVER" = 0 ] || start receiver.log "$bin/kestro-test-receiver" $KESTRO_RUN_RECEIVER_ARGS
    start kestro.log "$bin/Kestro" "$@"
    kestro=${pids[-1]}
    if [ "$KESTRO_RUN_OWN_DISPLAY" = 1 ]; then
        where="a private virtual screen: set DISPLAY to see the windows"
    else
        where="the display $DISPLAY"
    fi
    if [ "$KESTRO_RUN_RECEIVER" = 1 ]; then
        echo "Started Kestro and the test receiver \"Kestro test receiver\" (10.213.0.2) in the test sandbox."
    else
        echo "Started Kestro in the test sandbox."
    fi
    echo "Windows on $where."
    [ "$KESTRO_RUN_VERBOSE" = 1 ] || echo "Their output: $logs/"
    echo "Ctrl+C stops everything and leaves nothing running."
    set +e
    while kill -0 "$kestro" 2>/dev/null; do wait "$kestro"; done
    stop
    wait
    exit 0
fi

cd "$root"
receiver=1
verbose=${KESTRO_VERBOSE:-0}
kestro_args=()
receiver_args=()
while [ $# -gt 0 ]; do
    arg=$1
    shift
    case "$arg" in
        -h|--help)
            sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
            exit 0 ;;
        --no-receiver) receiver=0 ;;
        --verbose) verbose=1 ;;
        --mirror-back) receiver_args+=(--mirror-back) ;;
        --password)
            case "${1:-}" in
                ''|*[!0-9]*) echo "--password takes the receiver's password, digits only" >&2; exit 2 ;;
            esac
            receiver_args+=(--password "$1")
            shift ;;
        *) kestro_args+=("$arg") ;;
    esac
done

build=${KESTRO_BUILD_DIR:-}
if [ -z "$build" ]; then
    build=$root/build/default
    bash tools/install-deps.sh
    mkdir -p "$build/run"
    echo "Building Kestro: the first build takes several minutes (log: $build/run/build.log)."
    if ! { cmake --preset default && cmake --build --preset default -j"$(nproc)"; } >"$build/run/build.log" 2>&1; then
        tail -n 30 "$build/run/build.log"
        echo "The build failed: $build/run/build.log" >&2
        exit 1
    fi
fi
build=$(cd "$build" && pwd)
logs=$build/run
mkdir -p "$logs"

if [ "${KESTRO_REAL_NETWORK:-0}" = 1 ]; then
    echo "Started Kestro alone on this machine's own network, on the display ${DISPLAY:-(none set)}."
    echo "Ctrl+C stops it."
    if [ "$verbose" = 1 ]; then
        exec "$build/bin/Kestro" "${kestro_args[@]}"
    fi
    echo "Its output: $logs/kestro.log"
    exec "$build/bin/Kestro" "${kestro_args[@]}" >"$logs/kestro.log" 2>&1
fi

opts=()
own_display=0
if [ -z "${DISPLAY:-}" ]; then
    opts=(--x11 --pulse)
    own_display=1
fi
export KESTRO_RUN_BIN=$build/bin KESTRO_RUN_LOGS=$logs KESTRO_RUN_VERBOSE=$verbose KESTRO_RUN_RECEIVER=$receiver \
    KESTRO_RUN_OWN_DISPLAY=$own_display KESTRO_RUN_RECEIVER_ARGS="${receiver_args[*]}"
exec tools/sandbox.sh "${opts[@]}" bash "$root/tools/run.sh" --inside-sandbox "${kestro_args[@]}"
