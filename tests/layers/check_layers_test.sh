#!/usr/bin/env bash
# The layer check must refuse what it is there to refuse: a fixture tree with one include of each kind
# the rule forbids, and one it allows. Usage: check_layers_test.sh CHECK-SCRIPT
set -u -o pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() {  # put PATH LINE: a file holding one line
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >"$tree/$1"
}
put host/sdk/include/sdk/point3.h '#pragma once'
put host/hostcore/include/hostcore/scene.h '#include "sdk/point3.h"'
put host/hostcore/testing/include/hostcore_testing/file_faults.h '#include "sdk/point3.h"'
put core/include/core/deformation.h '#include "sdk/point3.h"'
put core/src/kernels_simd.h '#pragma once'
put core/src/kernels.h '#pragma once'
put core/testing/include/core_testing/kernel_choice.h '#include "kernels.h"'
put modifier/include/modifier/ossivane_mod.h '#include "core/deformation.h"'
put plugin/include/plugin/module.h '#pragma once'
put app/testing/app_testing/scan_conversion.h '#pragma once'
put app/stream/frame_sink.h '#include "hostcore/scene.h"'
put app/glb/glb_sink.h '#include "stream/frame_sink.h"'
put app/pictures/canvas.h '#include "stream/frame_sink.h"'
put app/viewer/side_file.h '#include "stream/frame_sink.h"'

# Each case: the file, the include it holds, and whether the rule allows it.
cases=(
  "core/src/above.cpp|modifier/ossivane_mod.h|refused"
  "panel/src/cycle.cpp|plugin/module.h|refused"
  "app/run/beside.cpp|core/deformation.h|refused"
  "plugin/src/internals.cpp|hostcore/scene.h|refused"
  "modifier/src/private.cpp|../../core/src/kernels_simd.h|refused"
  "panel/src/nowhere.cpp|panel/missing.h|refused"
  "panel/src/below.cpp|modifier/ossivane_mod.h|allowed"
  "app/base/hooks.cpp|hostcore_testing/file_faults.h|refused"
  "app/inputs/host.cpp|hostcore/scene.h|allowed"
  "host/hostcore/src/hooks.cpp|hostcore_testing/file_faults.h|allowed"
  "modifier/src/hooks.cpp|core_testing/kernel_choice.h|refused"
  "panel/src/kernels.cpp|kernels.h|refused"
  "plugin/src/kernels.cpp|../../core/src/kernels.h|refused"
  "core/src/kernels.cpp|core_testing/kernel_choice.h|allowed"
  "bench/kernels.cpp|core_testing/kernel_choice.h|allowed"
  "bench/floor.cpp|kernels.h|allowed"
  "app/run/hooks.cpp|core_testing/kernel_choice.h|refused"
  "bench/hooks.cpp|app_testing/scan_conversion.h|refused"
  "app/pictures/raster.cpp|app_testing/scan_conversion.h|allowed"
  "app/viewer/viewer_sink.cpp|glb/glb_sink.h|refused"
  "app/glb/glb_document.cpp|pictures/canvas.h|refused"
  "app/pictures/weight_map.cpp|viewer/side_file.h|refused"
  "app/model/asset.cpp|stream/frame_sink.h|refused"
  "app/viewer/viewer_page.cpp|app_testing/scan_conversion.h|refused"
  "app/run/run.cpp|glb/glb_sink.h|allowed"
  "app/stray.cpp|stream/frame_sink.h|refused"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file include _ <<<"$c"
  put "$file" "#include \"$include\""
done

output=$(bash "$check" "$tree")
status=$?
failures=0
if ((status != 1)); then
  echo "FAIL: the check exited with $status over a tree that breaks the rule, not 1"
  failures=1
fi
for c in "${cases[@]}"; do
  IFS='|' read -r file include verdict <<<"$c"
  if grep -q "^$file:" <<<"$output"; then reported=refused; else reported=allowed; fi
  if [[ $reported != "$verdict" ]]; then
    echo "FAIL: $file including \"$include\" should be $verdict, was $reported"
    failures=1
  fi
done
echo "$output"
((failures == 0)) && echo "PASS: every forbidden include refused, every allowed one passed"
exit $failures
