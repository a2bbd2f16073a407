#!/usr/bin/env bash
# The project's test command.
#
# Installs what the builds need (Debian packages, only those missing), then
#   native:  build/native, Debug, AddressSanitizer + UndefinedBehaviorSanitizer, ctest;
#            then build/fuzz (clang, libFuzzer, ASan + UBSan): ctest runs each fuzz target with a fixed
#            seed and number of runs, failing on a finding; and build/valgrind (no sanitizers, only the
#            reliability tests): ctest runs them under valgrind. Both run before the Windows tests, so the output still ends with the
#            last ctest's summary;
#   windows: build/windows, cross-built with mingw-w64 (Release), ctest runs every test under Wine.
# Both platforms always run, so one failing does not hide the other's results; the exit status is
# non-zero when either failed. The output ends with the last ctest's own summary.
#
# Usage: scripts/test.sh [--native-only | --windows-only]
set -u -o pipefail

usage() { sed -n 's/^# \{0,1\}Usage: //p' "$0"; }

native=1
windows=1
for arg in "$@"; do
  case "$arg" in
    --native-only) windows=0 ;;
    --windows-only) native=0 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "test.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done
if ((native == 0 && windows == 0)); then
  echo "test.sh: --native-only and --windows-only exclude each other" >&2
  exit 2
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
root=$PWD
jobs=$(nproc)

# --- packages ---------------------------------------------------------------------------------------
# Each half installs what its builds and tests use: the lists, and why each package is there, are in
# scripts/packages.sh; the test package_lists checks that they hold everything the builds find.
# shellcheck source=packages.sh
source "$root/scripts/packages.sh"
if ((native && windows)); then half=test; elif ((native)); then half=native; else half=windows; fi
# shellcheck source=install-packages.sh
source "$root/scripts/install-packages.sh"
install_packages_for "$half" test.sh || exit 1

# --- build and test ---------------------------------------------------------------------------------
generator=(-G Ninja)
build_flags=(-j "$jobs")
# Only the compiler's words on success; a failing command still shows in full.
grep -q -- '--quiet' <<<"$(ninja --help 2>&1)" && build_flags+=(-- --quiet)

# Sanitizer findings fail the test that made them; leaks are findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# No npm package may fetch a browser of its own: the viewer's tests use the system's Chromium.
export PUPPETEER_SKIP_DOWNLOAD=1

build() {  # build NAME DIR CMAKE-ARGS...
  local name=$1 dir=$2
  shift 2
  echo "== $name: configure and build ($dir)"
  cmake -S "$root" -B "$dir" "${generator[@]}" "$@" &&
    cmake --build "$dir" "${build_flags[@]}"
}

run_tests() {  # run_tests DIR: ctest's output is kept in DIR/ctest.log for the summary below
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j "$jobs" 2>&1 | tee "$1/ctest.log"
}

native_status=0
windows_status=0

if ((native)); then
  rm -f build/native/ctest.log
  if build native build/native -DCMAKE_BUILD_TYPE=Debug -DOSSIVANE_SANITIZE=ON; then
    echo "== native: tests"
    run_tests build/native || native_status=1
    # What each client (assimp, three.js, Blender) made of each output: printed by the client_table
    # test, which ctest shows only when it fails.
    if [[ -f build/native/tests/app/clients/table.txt ]]; then
      echo "== native: the clients' table"
      cat build/native/tests/app/clients/table.txt
    fi
  else
    native_status=1
  fi

  # The five fuzz targets, each a gate: a fixed seed and number of runs (OSSIVANE_FUZZ_RUNS, 100000; set
  # here, so that a build folder kept from before does not keep an older budget), from the committed
  # seeds and every regression input, so that the same build meets the same inputs on every run and a
  # finding fails the run every time. As many side by side as there are cores. scripts/fuzz.sh explores
  # for long; what it finds becomes a regression input in fuzz/crashes.
  rm -f build/fuzz/ctest.log
  if build fuzz build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
       -DCMAKE_C_COMPILER=clang -DOSSIVANE_SANITIZE=ON -DOSSIVANE_FUZZ=ON -DOSSIVANE_TESTS=OFF -DOSSIVANE_BENCH=OFF \
       -DOSSIVANE_FUZZ_RUNS="${OSSIVANE_FUZZ_RUNS:-100000}" -DOSSIVANE_FUZZ_SEED="${OSSIVANE_FUZZ_SEED:-1}"; then
    echo "== fuzz: each target, fixed seed and runs"
    run_tests build/fuzz || native_status=1
  else
    native_status=1
  fi

  # valgrind cannot watch a program built with AddressSanitizer: a plain build of the reliability
  # tests alone, whose valgrind run is the one test labelled so.
  rm -f build/valgrind/ctest.log
  echo "== valgrind: configure and build (build/valgrind)"
  if cmake -S "$root" -B build/valgrind "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug &&
     cmake --build build/valgrind --target reliability_tests "${build_flags[@]}"; then
    echo "== valgrind: reliability tests"
    ctest --test-dir build/valgrind --output-on-failure --no-tests=error -L valgrind 2>&1 |
      tee build/valgrind/ctest.log || native_status=1
  else
    native_status=1
  fi
fi

if ((windows)); then
  if build windows build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
       -DCMAKE_BUILD_TYPE=Release; then
    if ((native)); then
      for d in native fuzz valgrind; do
        if [[ -f build/$d/ctest.log ]]; then
          echo "== $d results:"
          sed -n '/^[0-9]*% tests passed/,$p' build/$d/ctest.log
        else
          echo "== $d results: build failed, no test ran"
        fi
      done
    fi
    echo "== windows: tests under Wine"
    run_tests build/windows || windows_status=1
    # No Wine process outlives the run.
    build/windows/wine-run.sh --stop >/dev/null 2>&1
  else
    windows_status=1
  fi
fi

exit $((native_status | windows_status))
