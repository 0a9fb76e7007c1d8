#!/usr/bin/env bash
# Runs a command inside a private network namespace of its own: loopback plus the veth pair
# kv0 10.213.0.1/24 and kv1 10.213.0.2/24. Nothing sent inside can reach the machine's network.
# With --x11 or --xorg, a private mount namespace gives it an empty /tmp/.X11-unix of its own: X
# servers of sandboxes side by side all take display :0, and a client using the socket file must
# reach its own.
#   tools/sandbox.sh [--x11|--xorg] [--pulse] command [args...]
#   --x11    start a private Xvfb (3840x1080x24, no TCP, 96 dpi) and export DISPLAY
#            (KESTRO_XVFB_ARGS, when set, is added to its command line, e.g. to leave an
#            extension out)
#   --xorg   start a private Xorg with the dummy driver instead (tools/xorg-dummy.sh; needs root)
#   --pulse  start a private PulseAudio with a null sink and export PULSE_SERVER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" != "--inside-namespace" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net --mount -- bash "$here/sandbox.sh" --inside-namespace "$@"
    else
        exec unshare --map-root-user --net --mount -- bash "$here/sandbox.sh" --inside-namespace "$@"
    fi
fi
shift

want_x11=0
want_pulse=0
want_xorg=0
while [ $# -gt 0 ]; do
    case "$1" in
        --x11) want_x11=1; shift ;;
        --pulse) want_pulse=1; shift ;;
        --xorg) want_xorg=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: sandbox.sh [--x11|--xorg] [--pulse] command [args...]" >&2; exit 2; }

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
    # A server that does not end within 10 s is killed, so a sandbox never hangs at its exit.
    for _ in $(seq 1 200); do
        alive=0
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
        [ $alive -eq 1 ] || break
        sleep 0.05
    done
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# With private servers, private runtime and state folders too: the display driver's device and
# its record of a grown screen, the sound recorder's record of a default sink it switched.
if [ $want_x11 -eq 1 ] || [ $want_xorg -eq 1 ] || [ $want_pulse -eq 1 ]; then
    export XDG_RUNTIME_DIR="$work/run"
    export XDG_STATE_HOME="$work/state"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi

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

if [ $want_x11 -eq 1 ] || [ $want_xorg -eq 1 ]; then
    # unshare makes the new mounts private: the tmpfs is seen by this sandbox only. Without a
    # server of its own the caller's display stays reachable through its socket file.
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777,size=1m kestro-x11 /tmp/.X11-unix
fi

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

if [ $want_xorg -eq 1 ]; then
    . "$here/xorg-dummy.sh"
    start_xorg_dummy "$work" || exit 1
    pids+=("$xorg_pid")
fi

if [ $want_pulse -eq 1 ]; then
    export PULSE_RUNTIME_PATH="$work/run/pulse"
    mkdir -p "$PULSE_RUNTIME_PATH"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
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
# A signal ends the wait early: the command's own clean-up finishes before the sandbox's.
while kill -0 $child 2>/dev/null; do
    wait $child
    status=$?
done
set -e
exit $status
