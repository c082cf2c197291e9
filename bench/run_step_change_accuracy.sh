#!/usr/bin/env bash
# Accuracy of the integrated scheme after changes of step size on the
# ACTIVSg2000 and ACTIVSg10k networks, every machine with a SEXS regulator:
# a fault of 1e-4 pu at 1.0 s cleared at 1.1 s, a line tripped at 2.0 s, the
# end at 6.0 s, default steps (1 ms restarts, then 10 ms). The run with the
# default tolerances ($NEWTON_TOLER 0.001 0.0005 0.0005) is compared with the
# same run solved to 1e-6; prints the steps, Jacobians and solutions of both
# and the largest differences of the bus voltages and machine speeds.
# Usage: bench/run_step_change_accuracy.sh [path to hovrin] [MATPOWER folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# Absolute: the runs start in their own folders.
exe=$(realpath "${1:-$here/../build/hovrin}")
data=${2:-$here/../../shared/data/matpower}
convert=$(dirname "$exe")/bench/matpower_case
for net in 2000 10k; do
  [ -f "$data/case_ACTIVSg$net.m" ] && continue
  echo "MATPOWER case case_ACTIVSg$net.m not found in $data: give its folder as the second argument" >&2
  exit 2
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 "$here/trajectory_compare.cpp" -o "$work/compare"
# network, faulted bus, its fault reactance (ohm, 1e-4 pu at its voltage), tripped line
for net in "2000 B8001 0.013225 L1" "10k B11011 0.5852 L1"; do
  set -- $net
  dir="$work/$1"
  "$convert" "$data/case_ACTIVSg$1.m" "$dir" --exciter SEXS
  printf '1. FAULT BUS %s 0. %s\n1.1 CLEAR BUS %s\n2. BREAKER BRANCH %s 0 0\n6. STOP\n' "$2" "$3" "$2" "$4" > "$dir/dist.txt"
  printf 'BUS *\nSYNC *\n' > "$dir/obs.txt"
  for tol in "default 0.001 0.0005 0.0005" "tight 1e-6 1e-6 1e-6"; do
    set -- $tol
    { cat "$dir/settings.dat"; echo "\$NEWTON_TOLER $2 $3 $4 ;"; } > "$dir/set_$1.dat"
    printf 'set_%s.dat\nnetwork.dat\n\n\ndist.txt\ntraj_%s.bin\nobs.txt\n\n\n\n' "$1" "$1" > "$dir/cmd_$1.txt"
    (cd "$dir" && "$exe" -t "cmd_$1.txt" > "log_$1.txt" 2>&1) || { echo "run $net $1 failed:"; tail -20 "$dir/log_$1.txt"; exit 1; }
    value() { grep "^$1" "$dir/log_$2.txt" | awk '{print $NF}'; }
    printf 'ACTIVSg%-5s %-8s steps %6s  Jacobians %6s  solutions %6s\n' "${net%% *}" "$1" \
      "$(value 'Time steps' "$1")" "$(value 'Integrated Jacobians' "$1")" "$(value 'Integrated solutions' "$1")"
  done
  "$work/compare" "$dir/traj_default.bin" "$dir/traj_tight.bin"
done
