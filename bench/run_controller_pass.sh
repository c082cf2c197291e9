#!/usr/bin/env bash
# The decomposed scheme's pass over the discrete controllers, timed by the
# engine's own profile (the "Discrete controller computation" row), on the
# synthetic 10,000-bus case of gen_integrated_case.cpp with 3,000 tap
# changers, each on a transformer of its own (no two share anything):
# 6 s with a 100 ms fault, on 1 and on 8 threads, five runs each, and their
# median. Given a second program (an earlier build), runs both on the same
# inputs, alternately, and prints the ratio of their medians.
# Usage: bench/run_controller_pass.sh [path to hovrin] [path to an earlier hovrin]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-$here/../build/hovrin}
earlier=${2:-}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
c++ -O2 -std=c++20 "$here/gen_integrated_case.cpp" -o "$work/gen"
"$work/gen" 10000 | sed 's/^\$SCHEME IN ;/$SCHEME DE ;\n$DISP_PROF T ;/' > "$work/base.dat"
awk '$1 == "TRFO" && n < 3000 { n++; printf "DCTL LTC C%d %s %s 1 90 110 21 0.01 0.3 0.3 ;\n", n, $2, $4 }' \
  "$work/base.dat" >> "$work/base.dat"
printf '0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.5 FAULT BUS N3 0. 20.\n0.6 CLEAR BUS N3\n6.0 STOP\n' > "$work/dist.txt"
printf 'case.dat\n\n\ndist.txt\n\n\n\n\n' > "$work/cmd.txt"

# Seconds of the controller row of a run of program $1 on $2 threads.
controller_time() {
  local dir="$work/run"
  rm -rf "$dir" && mkdir -p "$dir"
  { echo "\$NB_THREADS $2 ;"; cat "$work/base.dat"; } > "$dir/case.dat"
  cp "$work/dist.txt" "$work/cmd.txt" "$dir/"
  (cd "$dir" && "$1" -t cmd.txt > log.txt 2>&1) || { echo "run failed:" >&2; tail -20 "$dir/log.txt" >&2; exit 1; }
  grep '^Discrete controller computation' "$dir/log.txt" | sed -E 's/.* ([0-9.]+) s \(.*/\1/'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%8s %14s %14s %8s\n' threads "this (s)" "earlier (s)" ratio
for threads in 1 8; do
  now=() before=()
  for run in 1 2 3 4 5; do
    now+=("$(controller_time "$exe" "$threads")")
    [ -z "$earlier" ] || before+=("$(controller_time "$earlier" "$threads")")
  done
  if [ -n "$earlier" ]; then
    a=$(median "${now[@]}") b=$(median "${before[@]}")
    printf '%8d %14s %14s %8.3f\n' "$threads" "$a" "$b" "$(echo "$a / $b" | bc -l)"
  else
    printf '%8d %14s\n' "$threads" "$(median "${now[@]}")"
  fi
done
