#!/usr/bin/env bash
# Runs the three-bus example with the answers of commands.txt: a fault at
# bus A simulated with the decomposed scheme. Wherever it is started from,
# it runs in its own folder (the names in commands.txt are relative to the
# working folder) and writes there: the log to run.log (and the terminal),
# the continuous and discrete traces to cont.trace and disc.trace, the
# trajectory to traj.bin, the initialisation dump to init_dump.txt. The
# paths it prints are relative to the folder it was started from.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=${HOVRIN:-$here/../../build/hovrin}
# The example's folder as seen from where the user is: relative below it,
# absolute elsewhere.
shown=$(realpath --relative-to=. "$here")
case "$shown" in ..*) shown=$here ;; esac
at() { if [ "$shown" = . ]; then echo "$1"; else echo "$shown/$1"; fi; }
# Shows the log on the terminal and keeps it in run.log, which it creates
# only once the first line has come: the program writes nothing on
# standard output before it holds the folder, and a start refused because
# another run holds it writes only a line on standard error, so that run's
# log is left alone. Returns 2 when nothing came (tee's status otherwise).
keep_log() {
  local first
  if IFS= read -r first; then
    { printf '%s\n' "$first"; cat; } | tee run.log
  elif [ -n "$first" ]; then
    printf '%s' "$first" | tee run.log
  else
    return 2
  fi
}
cd "$here"
"$exe" -t commands.txt | keep_log
statuses=("${PIPESTATUS[@]}")
status=${statuses[0]}
if [ "${statuses[1]}" -eq 2 ]; then
  echo "hovrin ended with exit status $status before writing its log; $(at run.log) is left as it was"
  exit "$status"
fi
echo
echo "--- discrete trace ($(at disc.trace)) ---"
cat disc.trace
echo "--- continuous trace around the fault ($(at cont.trace)) ---"
grep -n -m 3 -A 4 "^t =    1.0000" cont.trace
echo "--- trajectory ($(at traj.bin)) ---"
ls -l traj.bin
echo
echo "hovrin ended with exit status $status; the log is in $(at run.log), settings and comments are in $(at init_dump.txt)"
exit "$status"
