#!/usr/bin/env bash
# Runs a command inside a private network namespace of its own: loopback plus the veth pair
# kv0 10.213.0.1/24 and kv1 10.213.0.2/24. Nothing sent inside can reach the machine's network.
#   tools/sandbox.sh [--x11] [--pulse] command [args...]
#   --x11    start a private Xvfb (3840x1080x24, no TCP, 96 dpi) and export DISPLAY
#            (KESTRO_XVFB_ARGS, when set, is added to its command line, e.g. to leave an
#            extension out)
#   --pulse  start a private PulseAudio with a null sink and export PULSE_SERVER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" != "--inside-namespace" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net -- bash "$here/sandbox.sh" --inside-namespace "$@"
    else
        exec unshare --map-root-user --net -- bash "$here/sandbox.sh" --inside-namespace "$@"
    fi
fi
shift

want_x11=0
want_pulse=0
while [ $# -gt 0 ]; do
    case "$1" in
        --x11) want_x11=1; shift ;;
        --pulse) want_pulse=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: sandbox.sh [--x11] [--pulse] command [args...]" >&2; exit 2; }

ip link set lo up
ip link add kv0 type veth peer name kv1
ip addr add 10.213.0.1/24 broadcast 10.213.0.255 dev kv0
ip addr add 10.213.0.2/24 broadcast 10.213.0.255 dev kv1
ip link set kv0 up
ip link set kv1 up
export KESTRO_SANDBOX=1

work=$(mktemp -d /tmp/kestro-sandbox.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb() {
    # -displayfd picks a free display, so sandboxes run side by side.
    rm -f "$work/display"
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 3840x1080x24 -nolisten tcp -dpi 96 +extension RANDR \
        +extension DAMAGE +extension XFIXES +extension Composite -noreset ${KESTRO_XVFB_ARGS:-} \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 1 200); do
        [ -s "$work/display" ] && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    return 1
}

if [ $want_x11 -eq 1 ]; then
    # A loaded machine can make Xvfb's keymap compile fail now and then: try again.
    started=0
    for _ in 1 2 3; do
        if start_xvfb; then started=1; break; fi
        sleep 0.5
    done
    [ $started -eq 1 ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    pids+=("$xvfb_pid")
    export DISPLAY=":$(head -n1 "$work/display")"
fi

if [ $want_pulse -eq 1 ]; then
    export XDG_RUNTIME_DIR="$work/run"
    export PULSE_RUNTIME_PATH="$work/run/pulse"
    mkdir -p "$PULSE_RUNTIME_PATH"
    chmod 700 "$XDG_RUNTIME_DIR"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
    # Where the system sound recorder notes a default sink it switched.
    export XDG_STATE_HOME="$work/state"
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        -L "module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
        -L "module-null-sink sink_name=kestro_sink" \
        -L "module-always-sink" --log-target=file:"$work/pulse.log" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ -S "$PULSE_RUNTIME_PATH/native" ] && break
        sleep 0.05
    done
    [ -S "$PULSE_RUNTIME_PATH/native" ] || { echo "PulseAudio did not start" >&2; cat "$work/pulse.log" >&2 || true; exit 1; }
fi

"$@" &
child=$!
trap 'kill -TERM $child 2>/dev/null || true' TERM INT
set +e
wait $child
status=$?
set -e
exit $status
