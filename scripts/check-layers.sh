#!/usr/bin/env bash
# The layer rule, checked over the include lines of every product file: a file may include headers of
# its own layer and of the layers below it, never of a layer above it or beside it, and never another
# layer's private headers (those under its src/). docs/architecture.md states the rule; the table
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
    core/*) echo core ;;
    resources/*) echo resources ;;
    modifier/*) echo modifier ;;
    panel/*) echo panel ;;
    plugin/*) echo plugin ;;
    app/testing/*) echo app_testing ;;
    app/*) echo app ;;
    bench/*) echo bench ;;
    tests/* | fuzz/*) echo tests ;;
    *) echo outside ;;
  esac
}

# What each layer may include, itself included. The module's layers stand on the SDK alone; the host
# program stands on the SDK and hostcore and knows the module only as a plug-in it loads. hostcore's
# test-only headers (host/hostcore/testing/) are for hostcore, which defines what they declare, and for
# the tests: no program reaches a test hook. The benchmark measures the module's code directly and
# reuses the tests' reference loops, and draws the host program's pictures with the program's own code.
# The host program's test-only headers (app/testing/) are the same for the program's code.
# Tests and fuzz targets sit above everything and are not checked.
declare -A may=(
  [sdk]="sdk"
  [hostcore]="sdk hostcore hostcore_testing"
  [hostcore_testing]="sdk hostcore_testing"
  [core]="sdk core"
  [resources]="resources"
  [modifier]="sdk core modifier"
  [panel]="sdk core modifier resources panel"
  [plugin]="sdk core modifier resources panel plugin"
  [app]="sdk hostcore app app_testing"
  [app_testing]="sdk app_testing"
  [bench]="sdk hostcore core modifier resources panel plugin app bench tests"
)

# Where a quoted include is looked for after the including file's own folder.
include_roots=(host/sdk/include host/hostcore/include host/hostcore/testing/include core/include resources/include
               modifier/include panel/include plugin/include app/testing tests .)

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
    elif [[ $to != "$from" && $target == */src/* ]]; then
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
