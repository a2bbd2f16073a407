#!/usr/bin/env bash
# The package check must refuse a list that misses what its command's build finds: the demo's list
# without the mingw resource compiler's package (the demo build compiles the dialog template with it),
# and the Windows list without its zlib. Usage: check_packages_test.sh CHECK-SCRIPT SCRATCH-DIR
set -u -o pipefail
check=$1
scratch=$2

status=0
cases=("demo|binutils-mingw-w64-x86-64|x86_64-w64-mingw32-windres")
# The Windows case where the Windows half's compiler is installed.
command -v x86_64-w64-mingw32-g++-posix >/dev/null && cases+=("windows|libz-mingw-w64-dev|libz.a")
for c in "${cases[@]}"; do
  IFS='|' read -r command package file <<<"$c"
  output=$(bash "$check" --scratch "$scratch" --without "$package" "$command" 2>&1)
  if (($? == 0)); then
    echo "FAIL: $command without $package passed the check:"
    echo "$output"
    status=1
  elif ! grep -q "$command: its list misses $package, which holds .*$file" <<<"$output"; then
    echo "FAIL: $command without $package was refused, but not for $package and $file:"
    echo "$output"
    status=1
  else
    echo "ok: $command without $package: $(grep -m1 'misses' <<<"$output")"
  fi
done
exit $status
