#!/usr/bin/env bash
# The layer rule, checked over the include lines of every product file: a file may include headers of
# its own layer and of the layers below it, never of a layer above it or beside it, and never another
# layer's private headers (those under its src/) unless the table of open private headers below lets it. docs/architecture.md states the rule; the table
# below is its one machine-readable copy.
#
# Each quoted include is resolved as the compiler would: beside the including file first, then in the
# include folders of the layers. An include that resolves nowhere is reported too (an outside library's
# header is included with angle brackets).
#
# Usage: scripts/check-layers.sh [SOURCE-ROOT]   (default: the repository this script is in)
set -u -o pipefail

root=${1:-"$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"}
cd "$root" || exit 2

# The layer a path belongs to, by its folder.
layer_of() {
  case $1 in
    host/sdk/*) echo sdk ;;
    host/hostcore/testing/*) echo hostcore_testing ;;
    host/hostcore/*) echo hostcore ;;
    core/testing/*) echo core_testing ;;
    core/*) echo core ;;
    resources/*) echo resources ;;
    modifier/*) echo modifier ;;
    panel/*) echo panel ;;
    plugin/*) echo plugin ;;
    app/testing/*) echo app_testing ;;
    app/base/* | app/model/* | app/inputs/* | app/stream/* | app/glb/* | app/pictures/* | \
      app/viewer/* | app/run/* | app/cli/*)
      local group=${1#app/}
      echo "app_${group%%/*}" ;;
    app/*) echo app ;;
    bench/*) echo bench ;;
    tests/* | fuzz/*) echo tests ;;
    *) echo outside ;;
  esac
}

# What each layer may include, itself included. The module's layers stand on the SDK alone; the host
# program stands on the SDK and hostcore and knows the module only as a plug-in it loads. hostcore's
# test-only headers (host/hostcore/testing/) are for hostcore, which defines what they declare, and for
# the tests: no program reaches a test hook. The core's test-only headers (core/testing/) are the same
# for the core and for the tests and the benchmark: no module layer above the core reaches them. The benchmark measures the module's code directly and
# reuses the tests' reference loops, and draws the host program's pictures with the program's own code.
# The host program's test-only headers (app/testing/) are the same for the program's code (the
# rasteriser, in the pictures).
# The host program is in groups of one concept each, in the order below: a group stands on those
# before it. The three outputs (glb, pictures, viewer) stand side by side on the stream and never
# include each other; only the run, which makes them, knows all three, and only the command line the
# run. A file of the program's outside every group is reported: each belongs to one.
# Tests and fuzz targets sit above everything and are not checked.

# What the host program's stream stands on, and so every group above it.
under_stream="sdk hostcore app_base app_model app_inputs"
declare -A may=(
  [sdk]="sdk"
  [hostcore]="sdk hostcore hostcore_testing"
  [hostcore_testing]="sdk hostcore_testing"
  [core]="sdk core core_testing"
  [core_testing]="sdk core core_testing"
  [resources]="resources"
  [modifier]="sdk core modifier"
  [panel]="sdk core modifier resources panel"
  [plugin]="sdk core modifier resources panel plugin"
  [app_base]="sdk hostcore app_base"
  [app_model]="sdk hostcore app_base app_model"
  [app_inputs]="sdk hostcore app_base app_model app_inputs"
  [app_stream]="$under_stream app_stream"
  [app_glb]="$under_stream app_stream app_glb"
  [app_pictures]="$under_stream app_stream app_pictures app_testing"
  [app_viewer]="$under_stream app_stream app_viewer"
  [app_run]="$under_stream app_stream app_glb app_pictures app_viewer app_run"
  [app_cli]="$under_stream app_stream app_glb app_pictures app_viewer app_run app_cli"
  [app_testing]="sdk app_testing"
  [bench]="sdk hostcore core core_testing modifier resources panel plugin $under_stream app_stream app_pictures bench tests"
)

# The private headers (src/) a layer opens to others besides itself: the core's (its kernels, their
# data, the proximity measures, the allocation) to its test-only headers and to the benchmark, which
# reach them through the build's ossivane_core_testing, as the tests do. The module's layers never.
declare -A private_open=(
  [core]="core_testing bench"
)

# Where a quoted include is looked for after the including file's own folder.
include_roots=(host/sdk/include host/hostcore/include host/hostcore/testing/include core/include core/src
               core/testing/include resources/include modifier/include panel/include plugin/include app
               app/testing tests .)

# resolve FILE INCLUDE: prints the included file's path relative to the root, or nothing.
resolve() {
  local dir candidate r
  dir=$(dirname "$1")
  for r in "$dir" "${include_roots[@]}"; do
    candidate="$r/$2"
    if [[ -f "$candidate" ]]; then
      realpath -m --relative-to=. "$candidate"
      return
    fi
  done
}

faults=0
checked=0
while IFS= read -r -d '' file; do
  file=${file#./}
  from=$(layer_of "$file")
  if [[ $from == app && ( $file == *.h || $file == *.cpp ) ]]; then
    echo "$file: belongs to none of the host program's groups (app/<group>/)"
    faults=$((faults + 1))
    continue
  fi
  [[ -n "${may[$from]:-}" ]] || continue
  checked=$((checked + 1))
  line_no=0
  while IFS= read -r line; do
    line_no=$((line_no + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    target=$(resolve "$file" "$included")
    if [[ -z "$target" ]]; then
      echo "$file:$line_no: \"$included\" is found nowhere in the tree (outside headers take <>)"
      faults=$((faults + 1))
      continue
    fi
    to=$(layer_of "$target")
    if [[ " ${may[$from]} " != *" $to "* ]]; then
      echo "$file:$line_no: \"$included\" ($target) belongs to layer $to, which layer $from may not include"
      faults=$((faults + 1))
    elif [[ $to != "$from" && $target == */src/* && " ${private_open[$to]:-} " != *" $from "* ]]; then
      echo "$file:$line_no: \"$included\" ($target) is private to layer $to"
      faults=$((faults + 1))
    fi
  done <"$file"
done < <(find host core resources modifier panel plugin app bench -type f \
           \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) -print0 2>/dev/null | sort -z)

if ((faults)); then
  echo "check-layers: $faults include(s) break the layer rule (docs/architecture.md)"
  exit 1
fi
echo "check-layers: $checked files keep the layer rule"
