#!/usr/bin/env bash
# Two sandboxes with their own X servers at the same time: each must find one socket file in
# /tmp/.X11-unix, for its own display, and reach its own server through it. A nested network
# namespace hides the abstract socket, so the client there can only use the socket file.
#   sandbox_x11_test.sh tools/sandbox.sh
set -euo pipefail
sandbox=$1
shared=$(mktemp -d)
trap 'rm -rf "$shared"' EXIT

# Runs in each sandbox: name, the other's name, the shared folder.
check='
set -u
name=$1 other=$2 shared=$3
fail() { echo "$name: $*" >&2; touch "$shared/$name.done"; exit 1; }
wait_for() { for _ in $(seq 1 1200); do [ -e "$1" ] && return 0; sleep 0.05; done; return 1; }
xprop -root -f KESTRO_SANDBOX_NAME 8s -set KESTRO_SANDBOX_NAME "$name" || fail "cannot set the name"
touch "$shared/$name.up"
wait_for "$shared/$other.up" || fail "the other sandbox did not come up"
sockets=$(ls -A /tmp/.X11-unix)
[ "$sockets" = "X${DISPLAY#:}" ] || fail "sees [$sockets] in /tmp/.X11-unix, its display is $DISPLAY"
got=$(unshare --net xprop -display "$DISPLAY" -root KESTRO_SANDBOX_NAME 2>&1) || fail "no server on the socket file: $got"
[ "$got" = "KESTRO_SANDBOX_NAME(STRING) = \"$name\"" ] || fail "the socket file leads to another server: $got"
touch "$shared/$name.done"
# Both servers stay up until both have looked.
wait_for "$shared/$other.done" || fail "the other sandbox did not finish"
'
"$sandbox" --x11 bash -c "$check" check a b "$shared" &
first=$!
"$sandbox" --x11 bash -c "$check" check b a "$shared" &
second=$!
status=0
wait $first || status=1
wait $second || status=1
[ $status -eq 0 ] && echo "two sandboxes, each with its own X socket folder"
exit $status
