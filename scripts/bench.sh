#!/usr/bin/env bash
# The benchmark: builds it in build/bench (Release, without the tests) and runs it, passing its options
# on (bench/README.md says which to give for figures worth keeping).
#
# On Debian 12 it first installs, with apt-get and only when missing, what the build needs (the lists
# are in scripts/packages.sh); root is needed only for that step.
#
# Usage: scripts/bench.sh [ossivane_bench options]
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)" || exit 1
# shellcheck source=packages.sh
source "$root/scripts/packages.sh"
# shellcheck source=install-packages.sh
source "$root/scripts/install-packages.sh"
install_packages_for bench bench.sh || exit 1

build="$root/build/bench"
build_flags=(-j "$(nproc)")
grep -q -- '--quiet' <<<"$(ninja --help 2>&1)" && build_flags+=(-- --quiet)
echo "== building the benchmark ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSSIVANE_TESTS=OFF --no-warn-unused-cli >/dev/null &&
  cmake --build "$build" --target ossivane_bench ossivane_run_bench "${build_flags[@]}" || exit 1

echo "== ossivane_bench"
exec "$build/bin/ossivane_bench" "$@"
