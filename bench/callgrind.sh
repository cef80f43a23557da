#!/bin/sh
# Instructions per pen-move report of the service core, counted by callgrind: the replay
# program runs twice with different report counts and the difference is divided by the
# difference of the counts, so that start-up and set-up cancel out.
#   bench/callgrind.sh [path/to/inkhost_replay]   (a Release build gives the real figure)
set -eu
replay=${1:-${BUILD_DIR:-build}/bench/inkhost_replay}
small=${SMALL:-1000}
large=${LARGE:-21000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" "$replay" "$1" \
        >/dev/null 2>"$out/log.$1"
    sed -n 's/^summary: *//p' "$out/cg.$1"
}

a=$(count "$small")
b=$(count "$large")
awk -v a="$a" -v b="$b" -v n="$small" -v m="$large" 'BEGIN {
    printf "instructions per pen-move report: %.1f (target <= 500)\n", (b - a) / (m - n)
}'
