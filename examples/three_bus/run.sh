#!/usr/bin/env bash
# Runs the three-bus example from its own folder with the answers of
# commands.txt; the log goes to the terminal and to run.log.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=${HOVRIN:-$here/../../build/hovrin}
cd "$here"
"$exe" -t commands.txt | tee run.log
status=${PIPESTATUS[0]}
echo
echo "hovrin ended with exit status $status; settings and comments are in examples/three_bus/init_dump.txt"
exit "$status"
