#!/usr/bin/env bash
# Integrated-scheme benchmark: a 10 s simulation with a 100 ms fault on the
# synthetic case of gen_integrated_case.cpp for N = 100, 1000 and 10000
# buses; prints wall time, accepted steps, Newton solutions and Jacobian
# factorisations (wall: the whole program; engine: the time loop alone).
# Usage: bench/run_integrated.sh [path to hovrin]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-$here/../build/hovrin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 "$here/gen_integrated_case.cpp" -o "$work/gen"
printf '%8s %12s %12s %8s %12s %16s\n' N "wall (s)" "engine (s)" steps "Newton its" "factorisations"
for n in 100 1000 10000; do
  dir="$work/n$n"
  mkdir -p "$dir"
  "$work/gen" "$n" > "$dir/case.dat"
  printf '0.0 CONTINUE SOLVER BD 0.02 0.001 0. ALL\n1.0 FAULT BUS N3 0. 20.\n1.1 CLEAR BUS N3\n10.0 STOP\n' > "$dir/dist.txt"
  printf 'case.dat\n\n\ndist.txt\n\n\n\n\n' > "$dir/cmd.txt"
  start=$(date +%s.%N)
  (cd "$dir" && "$exe" -t cmd.txt > log.txt 2>&1) || { echo "run for N = $n failed:"; tail -20 "$dir/log.txt"; exit 1; }
  end=$(date +%s.%N)
  value() { grep "^$1" "$dir/log.txt" | awk '{print $NF}'; }
  printf '%8d %12.3f %12s %8s %12s %16s\n' "$n" "$(echo "$end - $start" | bc)" "$(grep '^Total elapsed time' "$dir/log.txt" | awk '{print $4}')" "$(value 'Time steps')" \
    "$(value 'Integrated solutions')" "$(value 'Integrated Jacobians')"
done
