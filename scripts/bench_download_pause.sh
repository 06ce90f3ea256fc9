#!/usr/bin/env bash
# Benchmark of the loop during a large download on this machine's own disk: the real tarnwick, every
# tool loaded, against the real tarnwick-host fetches a 2 GB body through a weekly URL slot while a
# news falls due in the middle of the body, once as fast as the local server sends and once at
# RATE_MB. Before the slot the same program idles for IDLE_S seconds with a news in their middle.
# A full-speed body that ends before a news can fall inside it is fetched again, larger: as large as
# lasts about 10 s at the speed seen, up to 4095 MiB (the downloader takes no more), when the disk keeps
# 2 GiB free beside it; only that run is judged.
# Prints the body's time, the longest time the program made no host call while the body came beside
# the longest such time while it idled, over as long a stretch (the tools call the host every 100 ms,
# so that is the floor of both), and how late the news sent its start code beside the idle news's;
# bench/download_pause.py says how. Exit status 1 when in either run the news missed the body, the
# body's longest gap passed the idle one by more than MAX_EXTRA_MS, or the start code came before its
# second or more than a second later after it than the idle news's. The body is written where the
# tests keep their files ($TMPDIR, else /tmp), which must be a real disk with room for it.
#   SIZE_MB       size of the body (default 2048)
#   RATE_MB       the second run's rate in MiB a second (default 100)
#   IDLE_S        seconds of idling before the slot (default 30: longer than either body)
#   MAX_EXTRA_MS  how far the body's longest gap may pass the idle one (default 150: the earlier limit
#                 of 250 ms on the gap itself, less the 100 ms that the polling leaves at rest)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MB=${SIZE_MB:-2048}
RATE_MB=${RATE_MB:-100}
IDLE_S=${IDLE_S:-30}
MAX_EXTRA_MS=${MAX_EXTRA_MS:-150}

[ -e /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 ] || { echo "libfaketime is not installed" >&2; exit 1; }
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tarnwick tarnwick-host | grep -v '^\[' || true
df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print "disk: " $1 " (" $2 ")" }'

python=/usr/bin/python3
[ -x "$python" ] || python=python3
status=0
for rate in 0 "$RATE_MB"; do
    echo "== $SIZE_MB MiB, $([ "$rate" = 0 ] && echo "as fast as it comes" || echo "$rate MiB/s")"
    "$python" bench/download_pause.py build "$SIZE_MB" "$rate" "$IDLE_S" "$MAX_EXTRA_MS" || status=1
done
exit $status
