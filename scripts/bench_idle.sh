#!/usr/bin/env bash
# Benchmark of the tool box at rest: every tool loaded, nothing happening, against the simulated host,
# beside its reference run at the same time: a Qt Widgets hello world that does the tools' work at rest
# plainly (bench/idle_reference.cpp: as many wake-ups and host calls, against a host of its own).
# Prints for both the share of one core, the wake-ups a second (those of the event loop, which the
# program chooses, and all of them, which also count every wait for one of the host's replies) and the
# host calls a second, for the tool box its start-up time and its memory, and whether each aim is met
# (exit status 1 when one is not). Each aim is judged against the reference from the same run, so a
# machine that is slower or busier throughout moves both sides; the absolute figures are printed as
# information. Not a test: the figures depend on the machine.
# At the same time, on a virtual desktop (Xvfb with jwm), two more copies of the tool box idle side by
# side: one whose station-info window was never shown, and one whose window was shown once (its
# embedded browser started on a static local page, answered by tests/support/page_proxy.py) and hidden
# again. For both: the share of one core and the memory of the program with its browser's processes;
# the copy never shown is the reference of the one shown.
#   SECONDS_IDLE  length of the measurement (default 60)
#   SETTLE        seconds the programs run before it (default 10)
# The loop's wake-ups are counted with perf (package linux-perf) and need root or a perf_event_paranoid
# of -1; without them the script says so and prints the rest. The desktop's part needs Xvfb, jwm,
# xdotool and the browser's module (build/tarnwick-pages.so); without them it is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_IDLE=${SECONDS_IDLE:-60}
SETTLE=${SETTLE:-10}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tarnwick tarnwick-host tarnwick-idle-reference | grep -v '^\[' || true

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen TARNWICK_AUDIO=null TARNWICK_ANSWER=ok
export TARNWICK_HOST="$work/host.sock" TARNWICK_CONFIG_DIR="$work/cfg" TARNWICK_DRIVES="$work/drives"
mkdir -p "$work/cfg" "$work/drives"

build/tarnwick-host serve --log "$work/host.log" >/dev/null 2>&1 &
host=$!
pids+=("$host")
for _ in $(seq 100); do build/tarnwick-host state >/dev/null 2>&1 && break; sleep 0.1; done
# Every tool is loaded once the last one has introduced itself to the host: the start-up time runs
# from starting the program to that moment.
loaded() { grep -q '"link":"Form14"' "$1" 2>/dev/null; }
start0=$(date +%s.%N)
build/tarnwick 2>"$work/tarnwick.err" &
app=$!
pids+=("$app")
for _ in $(seq 3000); do loaded "$work/host.log" && break; sleep 0.01; done
start1=$(date +%s.%N)
loaded "$work/host.log" || { echo "tarnwick did not load its tools" >&2; cat "$work/tarnwick.err" >&2; exit 1; }
# The reference, with a host of its own: its calls and wake-ups are counted apart from the tool box's.
TARNWICK_HOST="$work/ref.sock" build/tarnwick-host serve --log "$work/ref.log" >/dev/null 2>&1 &
ref_host=$!
pids+=("$ref_host")
for _ in $(seq 100); do TARNWICK_HOST="$work/ref.sock" build/tarnwick-host state >/dev/null 2>&1 && break; sleep 0.1; done
build/tarnwick-idle-reference "$work/ref.sock" &
ref=$!
pids+=("$ref")

# The desktop's part: two more copies of the tool box on a virtual desktop, one of which shows its
# station-info window once and hides it again.
desk=""
desk_why=""
for tool in Xvfb jwm xdotool; do command -v "$tool" >/dev/null || desk_why="$tool is not installed"; done
[ -e build/tarnwick-pages.so ] || desk_why="this build has no embedded browser"
if [ -z "$desk_why" ]; then
    # Each copy on a desktop of its own, so that the keys pressed for one never reach the other.
    desktop() {
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display.$1" 2>/dev/null &
        pids+=("$!")
        for _ in $(seq 300); do [ -s "$work/display.$1" ] && break; sleep 0.1; done
        DISPLAY=":$(head -n1 "$work/display.$1")" jwm >/dev/null 2>&1 &
        pids+=("$!")
    }
    desktop never
    desktop shown
    python3 tests/support/page_proxy.py "$work/proxy.port" "$work/proxy.log" 36000 2>/dev/null &
    pids+=("$!")
    for _ in $(seq 300); do [ -s "$work/proxy.port" ] && break; sleep 0.1; done
    flags="--proxy-server=http://127.0.0.1:$(cat "$work/proxy.port") --ignore-certificate-errors --log-level=3"
    # Starts a copy of the tool box on the desktop with its own host and settings: "NAME".
    desk_start() {
        local d="$work/$1"
        mkdir -p "$d/cfg" "$d/drives"
        TARNWICK_HOST="$d/host.sock" build/tarnwick-host serve --log "$d/host.log" >/dev/null 2>&1 &
        pids+=("$!")
        for _ in $(seq 100); do TARNWICK_HOST="$d/host.sock" build/tarnwick-host state >/dev/null 2>&1 && break; sleep 0.1; done
        DISPLAY=":$(head -n1 "$work/display.$1")" \
        TARNWICK_HOST="$d/host.sock" TARNWICK_CONFIG_DIR="$d/cfg" TARNWICK_DRIVES="$d/drives" QT_QPA_PLATFORM=xcb \
            QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="$flags" build/tarnwick 2>"$d/err" &
        pids+=("$!")
        echo "$!" >"$d/pid"
    }
    desk_start never
    desk_start shown
    never=$(cat "$work/never/pid")
    shown=$(cat "$work/shown/pid")
    for d in never shown; do
        for _ in $(seq 300); do loaded "$work/$d/host.log" && break; sleep 0.1; done
    done
    # The launcher's seventh button shows the station-info window, its fourteenth hides every tool
    # window; Tab moves from one to the next.
    export DISPLAY=":$(head -n1 "$work/display.shown")"
    launcher_keys() {
        local id
        id=$(xdotool search --all --onlyvisible --pid "$shown" --name '^Tarnwick$' | head -n1)
        xdotool windowactivate --sync "$id" key --clearmodifiers Tab Tab Tab Tab Tab Tab Tab space
    }
    launcher_keys
    for _ in $(seq 600); do [ -s "$work/proxy.log" ] && break; sleep 0.1; done
    if [ ! -s "$work/proxy.log" ]; then
        desk_why="the shown window's browser fetched no page"
    else
        sleep 3  # the page is drawn
        launcher_keys
        info_shown() { [ -n "$(xdotool search --all --onlyvisible --pid "$shown" --name 'Internet Option$' || true)" ]; }
        for _ in $(seq 100); do info_shown || break; sleep 0.1; done
        if info_shown; then desk_why="the station-info window did not hide"; else desk="yes"; fi
    fi
fi
sleep "$SETTLE"

# CPU time of every thread of a process, in nanoseconds: a whole number, since the shell adds them up
# (mawk prints a sum past 2^31 in exponent form, as the browser's processes reach within seconds).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# A process and all its descendants (the browser's helper processes).
tree() {
    local p=$1 c
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
tree_cpu_ns() {
    local s=0 p
    for p in $(tree "$1"); do s=$((s + $(cpu_ns "$p"))); done
    echo "$s"
}
# Memory in kB: the process's resident set, and the proportional set of it and its descendants (each
# shared page counted once in all).
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status 2>/dev/null || echo 0; }
tree_pss_kb() {
    local s=0 p v
    for p in $(tree "$1"); do
        v=$(awk '/^Pss:/ { print $2 }' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
        s=$((s + ${v:-0}))
    done
    echo "$s"
}
# Times the threads of a process went to sleep and were woken again.
sleeps() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { printf "%.0f\n", s }'; }
calls() { grep -c '"op":' "$1" || true; }

perf_ok=0
if command -v perf >/dev/null && perf stat -e sched:sched_waking -a true >/dev/null 2>&1; then perf_ok=1; fi

a_cpu0=$(cpu_ns "$app"); h_cpu0=$(cpu_ns "$ref")
if [ -n "$desk" ]; then n_cpu0=$(tree_cpu_ns "$never"); s_cpu0=$(tree_cpu_ns "$shown"); fi
a_sl0=$(sleeps "$app"); h_sl0=$(sleeps "$ref")
calls0=$(calls "$work/host.log"); r_calls0=$(calls "$work/ref.log")
t0=$(date +%s.%N)
if [ "$perf_ok" = 1 ]; then
    # Who woke each main thread: the host (its replies and events) or anything else (the loop's
    # timers, its own threads, input).
    perf stat -x, -o "$work/perf.csv" -a \
        -e sched:sched_waking --filter "pid == $app" \
        -e sched:sched_waking --filter "pid == $app && common_pid == $host" \
        -e sched:sched_waking --filter "pid == $ref" \
        -e sched:sched_waking --filter "pid == $ref && common_pid == $ref_host" \
        sleep "$SECONDS_IDLE" 2>/dev/null
else
    sleep "$SECONDS_IDLE"
fi
t1=$(date +%s.%N)
a_cpu1=$(cpu_ns "$app"); h_cpu1=$(cpu_ns "$ref")
if [ -n "$desk" ]; then n_cpu1=$(tree_cpu_ns "$never"); s_cpu1=$(tree_cpu_ns "$shown"); fi
a_sl1=$(sleeps "$app"); h_sl1=$(sleeps "$ref")
calls1=$(calls "$work/host.log"); r_calls1=$(calls "$work/ref.log")
kill -0 "$app" 2>/dev/null || { echo "tarnwick ended during the measurement" >&2; cat "$work/tarnwick.err" >&2; exit 1; }
kill -0 "$ref" 2>/dev/null || { echo "the reference ended during the measurement" >&2; exit 1; }
a_rss=$(rss_kb "$app"); a_pss=$(tree_pss_kb "$app")
desk_figures="-"
if [ -n "$desk" ]; then
    for p in "$never" "$shown"; do
        kill -0 "$p" 2>/dev/null || { echo "a copy on the desktop ended during the measurement" >&2; exit 1; }
    done
    desk_figures="$n_cpu0 $n_cpu1 $s_cpu0 $s_cpu1 $(rss_kb "$never") $(tree_pss_kb "$never") $(rss_kb "$shown") $(tree_pss_kb "$shown") $(($(tree "$shown" | wc -l) - 1))"
else
    desk_figures="skipped: $desk_why"
fi

python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$t0" "$t1" "$a_cpu0" "$a_cpu1" "$h_cpu0" "$h_cpu1" "$a_sl0" "$a_sl1" "$h_sl0" "$h_sl1" \
    "$calls0" "$calls1" "$perf_ok" "$work/perf.csv" "$start0" "$start1" "$a_rss" "$a_pss" "$desk_figures" \
    "$r_calls0" "$r_calls1" <<'EOF'
import sys
t0, t1 = float(sys.argv[1]), float(sys.argv[2])
a_cpu0, a_cpu1, h_cpu0, h_cpu1, a_sl0, a_sl1, h_sl0, h_sl1, c0, c1, perf_ok = map(int, sys.argv[3:14])
start0, start1 = float(sys.argv[15]), float(sys.argv[16])
a_rss, a_pss = int(sys.argv[17]), int(sys.argv[18])
desk = sys.argv[19]
r_c0, r_c1 = int(sys.argv[20]), int(sys.argv[21])
# The aims, each beside the reference from the same run: what the tool box at rest costs beyond the
# same wake-ups and host calls made plainly, its loop's wake-ups beyond the reference's, and what the
# station-info window's browser, shown once and hidden, costs beyond the copy that never showed it.
CPU_BEYOND = 0.3      # % of one core
WAKEUPS_BEYOND = 20   # a second
BROWSER_BEYOND = 1.0  # % of one core
span = t1 - t0
a_cpu = (a_cpu1 - a_cpu0) / 1e9 / span * 100
h_cpu = (h_cpu1 - h_cpu0) / 1e9 / span * 100
a_all = (a_sl1 - a_sl0) / span
h_all = (h_sl1 - h_sl0) / span
calls = (c1 - c0) / span
h_calls = (r_c1 - r_c0) / span
a_loop = h_loop = None
if perf_ok:
    counts = [int(line.split(",")[0]) for line in open(sys.argv[14]) if line.strip() and line[0].isdigit()]
    if len(counts) == 4:
        a_loop = (counts[0] - counts[1]) / span
        h_loop = (counts[2] - counts[3]) / span

def ratio(a, b):
    return f"{a / b:9.1f}" if b else f"{'-':>9}"

print(f"idle for {span:.0f} s, every tool loaded        {'tarnwick':>10} {'reference':>12} {'ratio':>9}")
print(f"CPU, % of one core                        {a_cpu:10.3f} {h_cpu:12.3f} {ratio(a_cpu, h_cpu)}")
if a_loop is not None:
    print(f"loop wake-ups a second                    {a_loop:10.2f} {h_loop:12.2f} {ratio(a_loop, h_loop)}")
else:
    print("loop wake-ups a second                    (needs perf as root; not measured)")
print(f"all wake-ups a second (host replies too)  {a_all:10.2f} {h_all:12.2f} {ratio(a_all, h_all)}")
print(f"host calls a second                       {calls:10.2f} {h_calls:12.2f} {ratio(calls, h_calls)}")
print(f"start-up, s (to every tool loaded)        {start1 - start0:10.2f} {'-':>12}")
print(f"memory, MB resident                       {a_rss / 1024:10.1f} {'-':>12}")
print(f"memory, MB proportional (PSS)             {a_pss / 1024:10.1f} {'-':>12}")
cpu_ok = a_cpu - h_cpu <= CPU_BEYOND
loop_ok = a_loop is None or a_loop - h_loop <= WAKEUPS_BEYOND
ok = cpu_ok and loop_ok
print(f"aim, CPU at most {CPU_BEYOND:g} % of one core beyond the reference's: {a_cpu - h_cpu:+.3f} %, "
      f"{'met' if cpu_ok else 'not met'}")
if a_loop is not None:
    print(f"aim, loop wake-ups at most {WAKEUPS_BEYOND} a second beyond the reference's: {a_loop - h_loop:+.2f}, "
          f"{'met' if loop_ok else 'not met'}")
else:
    print(f"aim, loop wake-ups at most {WAKEUPS_BEYOND} a second beyond the reference's: not measured")

print()
if desk.startswith("skipped"):
    print(f"on a virtual desktop, the station-info window's browser: {desk}")
else:
    n0, n1, s0, s1, n_rss, n_pss, s_rss, s_pss, helpers = map(int, desk.split())
    n_cpu = (n1 - n0) / 1e9 / span * 100
    s_cpu = (s1 - s0) / 1e9 / span * 100
    print(f"on a virtual desktop, idle for {span:.0f} s           {'never shown':>12} {'shown, hidden':>14}")
    print(f"CPU, % of one core (with its browser)     {n_cpu:12.3f} {s_cpu:14.3f}")
    print(f"memory, MB resident (the program)         {n_rss / 1024:12.1f} {s_rss / 1024:14.1f}")
    print(f"memory, MB proportional (with its browser){n_pss / 1024:12.1f} {s_pss / 1024:14.1f}")
    print(f"the browser's helper processes            {0:12d} {helpers:14d}")
    browser_ok = s_cpu - n_cpu <= BROWSER_BEYOND
    print(f"aim, the window shown once and hidden at most {BROWSER_BEYOND:g} % of one core beyond the copy never "
          f"shown: {s_cpu - n_cpu:+.3f} %, {'met' if browser_ok else 'not met'}")
    ok = ok and browser_ok
sys.exit(0 if ok else 1)
EOF
