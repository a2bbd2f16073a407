#!/usr/bin/env bash
# Writes the files the client tests open: every example scene (the demo) and every test asset, plus the
# scenes of this folder, each run in every form a user can ask for, with its OBJ frames beside it:
#   skin/       the default, skinned, every influence
#   skin4/      skinned, --influences 4 (what an engine with four influences a point plays)
#   bake/       --bake, plain float morph targets
#   meshopt/    --bake --meshopt, quantised and compressed targets
# OUT/FORM/RUN/ holds one run's outputs (RUN: demo, or the description's file name) and RUN.log what
# it printed, its summary line included. OUT is made anew.
#
# Usage: make_files.sh HOST OUT DESCRIPTION_DIR...   (the first folder is run as the demo)
set -u -o pipefail

(($# >= 3)) || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
host=$1 out=$2 demo_scenes=$3
shift 3

rm -rf "$out" && mkdir -p "$out" || exit 1

declare -A form_options=([skin]="" [skin4]="--influences 4" [bake]="--bake" [meshopt]="--bake --meshopt")
common=(--obj --no-pictures --no-viewer)

status=0
run() {  # run FORM RUN ARGS...: one run of the program, its output kept in OUT/FORM/RUN.log
  local form=$1 name=$2
  shift 2
  local -a options
  read -r -a options <<<"${form_options[$form]}"
  if ! "$host" "$@" --out "$out/$form/$name" "${common[@]}" "${options[@]}" >"$out/$form/$name.log" 2>&1; then
    echo "make_files.sh: ossivane-host $* ${options[*]} failed:" >&2
    cat "$out/$form/$name.log" >&2
    status=1
  fi
}

for form in skin skin4 bake meshopt; do
  mkdir -p "$out/$form" || exit 1
  run "$form" demo demo --scenes "$demo_scenes"
  for dir in "$@"; do
    for description in "$dir"/*.json; do
      [[ -e $description ]] || continue
      run "$form" "$(basename "$description" .json)" run "$description"
    done
  done
done
exit $status
