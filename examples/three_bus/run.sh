#!/usr/bin/env bash
# Runs the three-bus example from its own folder with the answers of
# commands.txt: a fault at bus A simulated with the decomposed scheme. The
# log goes to the terminal and to run.log; the continuous and discrete
# traces to cont.trace and disc.trace, the trajectory to traj.bin.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=${HOVRIN:-$here/../../build/hovrin}
cd "$here"
"$exe" -t commands.txt | tee run.log
status=${PIPESTATUS[0]}
echo
echo "--- discrete trace (disc.trace) ---"
cat disc.trace
echo "--- continuous trace around the fault (cont.trace) ---"
grep -n -m 3 -A 4 "^t =    1.0000" cont.trace
echo "--- trajectory ---"
ls -l traj.bin
echo
echo "hovrin ended with exit status $status; settings and comments are in examples/three_bus/init_dump.txt"
exit "$status"
