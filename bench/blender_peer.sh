#!/bin/sh
# Times Blender's Armature modifier on the benchmark's evaluation case (bench/blender_armature.py), on
# every thread and on one, when Blender is installed; says so and succeeds when it is not.
#
#   bench/blender_peer.sh [--points N] [--bones B] [--frames F] [--repeat R]
set -eu
if ! command -v blender >/dev/null 2>&1; then
  echo "blender_peer.sh: no blender on the path; nothing measured"
  exit 0
fi
script="$(dirname "$0")/blender_armature.py"
for threads in 0 1; do
  # -t 0: every core, Blender's default.
  blender -b --factory-startup -t "$threads" -P "$script" -- "$@" 2>&1 | grep '^blender_armature' ||
    { echo "blender_peer.sh: the run with -t $threads failed"; exit 1; }
done
