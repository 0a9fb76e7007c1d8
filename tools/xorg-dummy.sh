#!/usr/bin/env bash
# Starts a real X server (Xorg with the dummy video driver) for tests that need RandR outputs and
# a screen that can grow: one 1920x1080 output on a screen that may grow up to 5760x2160.
# Sourced by sandbox.sh (--xorg); run on its own it starts one and prints its display:
#   tools/xorg-dummy.sh WORKDIR      (Xorg's pid in WORKDIR/xorg.pid; stop it with kill)
# Needs root (Xorg opens no VT here: -novtswitch -sharevts) and Debian's xserver-xorg-core and
# xserver-xorg-video-dummy.

# start_xorg_dummy WORKDIR: exports DISPLAY and sets xorg_pid, or returns 1 with the log on stderr.
start_xorg_dummy() {
    local work=$1
    cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080"
        Virtual 5760 2160
    EndSubSection
EndSection
CONF
    rm -f "$work/xorg.display"
    exec 4>"$work/xorg.display"
    # -displayfd picks a free display; its abstract socket lies in the sandbox's own namespace.
    Xorg -displayfd 4 -config "$work/xorg.conf" -configdir "$work" -noreset -nolisten tcp \
        -novtswitch -sharevts -logfile "$work/xorg.log" >"$work/xorg.out" 2>&1 &
    xorg_pid=$!
    exec 4>&-
    for _ in $(seq 1 400); do
        if [ -s "$work/xorg.display" ]; then
            export DISPLAY=":$(head -n1 "$work/xorg.display")"
            return 0
        fi
        kill -0 "$xorg_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$xorg_pid" 2>/dev/null || true
    wait "$xorg_pid" 2>/dev/null || true
    echo "Xorg did not start:" >&2
    cat "$work/xorg.out" "$work/xorg.log" >&2 2>/dev/null || true
    return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ $# -eq 1 ] || { echo "usage: xorg-dummy.sh WORKDIR" >&2; exit 2; }
    start_xorg_dummy "$1"
    echo "$xorg_pid" >"$1/xorg.pid"
    echo "$DISPLAY"
fi
