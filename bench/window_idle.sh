#!/usr/bin/env bash
# CPU used by an idle keyrelay run with its window open, under a private Xvfb.
# usage: bench/window_idle.sh [build/app/keyrelay] [seconds]
set -euo pipefail
bin=${1:-build/app/keyrelay}
secs=${2:-10}
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
dnum=$(head -1 "$work/display")
# SIGTERM ends keyrelay as Esc does; the X server goes after it.
cleanup() {
  kill "$kpid" 2>/dev/null && wait "$kpid" 2>/dev/null || true
  kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && exec env DISPLAY=":$dnum" KEYRELAY_MPU=none "$OLDPWD/$bin" < <(sleep $((secs + 30)))) &
kpid=$!
DISPLAY=":$dnum" xdotool search --sync --name '^keyrelay( - .*)?$' >/dev/null
sleep 1
tick=$(getconf CLK_TCK)
t0=$(awk '{print $14 + $15}' "/proc/$kpid/stat")
sleep "$secs"
t1=$(awk '{print $14 + $15}' "/proc/$kpid/stat")
awk -v a="$t0" -v b="$t1" -v t="$tick" -v s="$secs" \
  'BEGIN { printf "idle CPU with the window open: %.2f%% (%d ticks of 1/%d s in %d s)\n", 100 * (b - a) / t / s, b - a, t, s }'
