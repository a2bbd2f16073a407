#!/usr/bin/env bash
# The demo: builds the host program and the module natively (build/demo, Release) and runs the bundled
# example scenes, writing their glTF files, viewer pages, pictures and scene files into ./out.
#
# On Debian 12 it first installs, with apt-get and only when missing, what the build needs; root is
# needed only for that step. Options after the script's name go to `ossivane-host demo` (for example
# --out DIR, --verbose).
#
# Usage: scripts/demo.sh [ossivane-host demo options]
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)" || exit 1

# shellcheck source=packages.sh
source "$root/scripts/packages.sh"
# shellcheck source=install-packages.sh
source "$root/scripts/install-packages.sh"
install_packages_for demo demo.sh || exit 1

build="$root/build/demo"
build_flags=(-j "$(nproc)")
grep -q -- '--quiet' <<<"$(ninja --help 2>&1)" && build_flags+=(-- --quiet)
echo "== building ossivane-host and Ossivane.dlm ($build)"
# The demo needs neither the tests nor the benchmark.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSSIVANE_TESTS=OFF -DOSSIVANE_BENCH=OFF \
  --no-warn-unused-cli >/dev/null &&
  cmake --build "$build" --target ossivane-host "${build_flags[@]}" || exit 1

echo "== ossivane-host demo"
exec "$build/bin/ossivane-host" demo "$@"
