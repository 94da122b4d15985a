#!/usr/bin/env bash
# Runs a command on a private X server of its own, on the real X11 platform.
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/lib.sh"
trap 'stop_x; rm -rf "$work"' EXIT
start_x 1024x768
QT_QPA_PLATFORM=xcb "$@"
