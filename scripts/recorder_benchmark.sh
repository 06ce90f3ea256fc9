#!/usr/bin/env bash
# What the recorder costs, each figure beside its reference from the same run: builds the benchmark
# (it needs FFTW, which only it uses, and sox), makes a minute of 44.1 kHz stereo (noise and a tone)
# with sox, and prints the effects chain beside sox, the spectrum's transform beside FFTW, and the
# share of one core that recording with every effect and display on takes: in the recorder's window
# alone, and in the program as it runs with every tool loaded (there, what recording adds to the same
# program idling); both beside a plain Qt window that only repaints pictures of the displays' sizes as
# often, run at the same time. Recording is judged by what it costs beyond that plain window, so a
# machine that draws slower moves both sides; the absolute shares are printed as information. Prints
# for each aim whether it is met; exit status 1 when one is not. Not a test: the numbers depend on the
# machine and on what else runs on it.
#   ROUNDS  rounds of each recording measurement (default 3); they are judged on their median
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
ROUNDS=${ROUNDS:-3}

missing=()
command -v sox >/dev/null || missing+=(sox)
pkg-config --exists fftw3 2>/dev/null || missing+=(libfftw3-dev)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ -f "$build/CMakeCache.txt" ]; then
  cmake "$build" >/dev/null  # finds FFTW if it was installed just now
else
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tarnwick-recorder-bench tarnwick-display-reference tarnwick-recording-in-program \
  tarnwick-host tarnwick_e2e_tests >/dev/null

work="$(mktemp -d)"
host=""
cleanup() {
  [ -n "$host" ] && kill "$host" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
sox -n -r 44100 -c 2 -b 16 "$work/minute.wav" synth 60 pinknoise vol 0.3 synth 60 sine mix 440 vol 0.8
"$build/tarnwick-recorder-bench" "$work/minute.wav" | tee "$work/dsp.out" || status=1
grep -q 'not met' "$work/dsp.out" && status=1

export QT_QPA_PLATFORM=offscreen TARNWICK_AUDIO=null TARNWICK_ANSWER=ok
unset DISPLAY WAYLAND_DISPLAY

# The plain window, twice over the two windows of four seconds in which recording is measured, its
# lines into the file named; in the background.
reference_pair() {
  for _ in 1 2; do "$build/tarnwick-display-reference" 2>/dev/null | grep '^reference,' >>"$1" || true; done &
}

# The recorder's window alone (the program's own measurement: four seconds of recording on the real
# window, offscreen, every effect and display on) beside the plain window. The two run at the same
# time, so both see the machine as it is then: what a wake-up of the loop costs a virtual machine can
# double from one minute to the next.
echo
for round in $(seq "$ROUNDS"); do
  : >"$work/ref$round"
  reference_pair "$work/ref$round"
  "$build/tests/tarnwick_e2e_tests" --gtest_filter='RecorderEndToEnd.Cost*' 2>/dev/null | grep '^recorder,' |
    tee "$work/alone$round" || true
  wait $!
  cat "$work/ref$round"
done

# The program as it runs: every tool loaded against a simulated host of its own, the recorder's
# window opened, idling and then recording; the plain window starts with the recording.
echo
for round in $(seq "$ROUNDS"); do
  dir="$work/program$round"
  mkdir -p "$dir/cfg" "$dir/drives"
  : >"$work/pref$round"
  export TARNWICK_HOST="$dir/host.sock" TARNWICK_CONFIG_DIR="$dir/cfg" TARNWICK_DRIVES="$dir/drives"
  "$build/tarnwick-host" serve --log "$dir/host.log" >/dev/null 2>&1 &
  host=$!
  for _ in $(seq 100); do "$build/tarnwick-host" state >/dev/null 2>&1 && break; sleep 0.1; done
  reference=""
  while IFS= read -r line; do
    case $line in
      program,*) echo "$line" | tee -a "$work/program$round.out" ;;
    esac
    case $line in
      "program, every tool loaded, idle"*)
        reference_pair "$work/pref$round"
        reference=$!
        ;;
    esac
  done < <("$build/tarnwick-recording-in-program" "$work/minute.wav" "$dir/take.wav" 2>"$dir/err")
  if [ -n "$reference" ]; then wait "$reference"; fi
  cat "$work/pref$round"
  if [ "$(grep -c '^program,' "$work/program$round.out" 2>/dev/null)" != 3 ]; then
    echo "round $round in the program failed:" >&2
    tail -5 "$dir/err" >&2
  fi
  kill "$host"
  wait "$host" 2>/dev/null || true
  host=""
done

echo
python3 - "$work" "$ROUNDS" <<'EOF' || status=1
import re, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
AIM = 1.0  # % of one core, beyond the plain window

def shares(path, prefix):
    # [(when, [share of one core, ...]), ...] of the file's lines that start with the prefix, in their
    # order: the one share of "... (S % of one core)", or the process's and the main thread's of
    # "process P % ..., main thread T %".
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        return []
    out = []
    for line in lines:
        if line.startswith(prefix):
            both = re.search(r"process ([0-9.]+) %.*main thread ([0-9.]+) %", line)
            found = both.groups() if both else re.findall(r"([0-9.]+) % of one core", line)
            out.append((line.split(":")[0], [float(x) for x in found]))
    return out

def median(values):
    return statistics.median(values) if values else float("nan")

def judge(measured, what, label, aside={}):
    # measured: {window: [(recording, plain window), ...]}, a pair for each round that measured both;
    # aside: {window: text printed after its figures}.
    for when, pairs in measured.items():
        print(f"  {when}: {what} {median([r for r, _ in pairs]):.2f} % of one core, the plain window "
              f"{median([p for _, p in pairs]):.2f} %, beyond it {median([r - p for r, p in pairs]):+.2f} % "
              f"(medians of {len(pairs)}){aside.get(when, '')}")
    whole = len(measured) == 2 and all(len(v) == rounds for v in measured.values())
    if not whole:
        print(f"  not every round was measured: {sum(len(v) for v in measured.values())} of {2 * rounds} windows")
    good = whole and all(median([r - p for r, p in v]) <= AIM for v in measured.values())
    print(f"aim, {label} at most {AIM:g} % of one core beyond the plain window: {'met' if good else 'not met'}")
    return good

# The recorder's window alone: each of its two windows beside the plain window's run over it in the
# same round.
alone = {}
for r in range(1, rounds + 1):
    rec, ref = shares(f"{work}/alone{r}", "recorder,"), shares(f"{work}/ref{r}", "reference,")
    if len(rec) == 2 and len(ref) == 2:
        for (when, v), (_, p) in zip(rec, ref):
            alone.setdefault("recording, " + when.split(", ")[-1], []).append((v[0], p[0]))
print("the recorder's window alone")
good_alone = judge(alone, "recording", "recording in the recorder's window alone")

# In the program: each round's recording less the same round's idling, for the whole process (what
# the recording adds on every thread) beside the plain window's run over that window of the
# recording; the main thread's share of it as information.
program, threads, idle = {}, {}, []
for r in range(1, rounds + 1):
    lines, ref = shares(f"{work}/program{r}.out", "program,"), shares(f"{work}/pref{r}", "reference,")
    if len(lines) == 3 and len(ref) == 2 and lines[0][0].endswith("idle"):
        base = lines[0][1]
        idle.append(base)
        for (when, v), (_, p) in zip(lines[1:], ref):
            key = when.split(", ", 1)[-1]
            program.setdefault(key, []).append((v[0] - base[0], p[0]))
            threads.setdefault(key, []).append(v[1] - base[1])
print("in the program with every tool loaded (idling: process %.2f %%, main thread %.2f %%)"
      % (median([i[0] for i in idle]), median([i[1] for i in idle])))
good_program = judge(program, "recording adds", "what recording adds in the program with every tool loaded",
                     {key: f"; {median(added):.2f} % on its main thread" for key, added in threads.items()})
sys.exit(0 if good_alone and good_program else 1)
EOF
exit $status
