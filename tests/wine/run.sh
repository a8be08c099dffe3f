#!/usr/bin/env bash
# Runs a Windows program under Wine on a private desktop of its own: Xvfb with openbox, and a fresh
# Wine prefix, all removed afterwards. Usage: run.sh PROGRAM.exe [ARGUMENTS...]
# Its exit code is the program's. `run.sh --shell COMMAND [ARGUMENTS...]` runs a Linux command there
# instead (DISPLAY and WINEPREFIX set), for a test that starts several Windows programs itself.
set -euo pipefail
runner=(wine)
if [ "$1" = --shell ]; then
    runner=()
    shift
fi
program=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-wine.XXXXXX")
xvfb_pid=
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, whatever number is free.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(cat "$work/display")"
openbox > "$work/openbox.log" 2>&1 &

export WINEPREFIX=$work/prefix
# Debian's wineserver keeps its socket folder under TMPDIR; inside the work folder it goes with it.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts in a prefix that needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8
wineboot --init > "$work/wineboot.log" 2>&1

status=0
"${runner[@]}" "$program" "$@" || status=$?
exit "$status"
