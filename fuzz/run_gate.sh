#!/bin/sh
# One fuzz target's gating run (fuzz/CMakeLists.txt): run_gate.sh WORK FUZZER ARGS...
#
# The folder WORK, where libFuzzer keeps what it adds to the corpus (the first corpus folder in ARGS), is
# made empty first, so that every run starts from the committed seeds and regression inputs alone.
# Address space layout randomisation is turned off where the system lets a process do so: with a
# fixed seed and run count the target then meets the same inputs on every run, since what it covers
# no longer moves with the addresses its objects get.
set -eu
work=$1
shift
rm -rf "$work"
mkdir -p "$work"
if setarch -R true 2>/dev/null; then exec setarch -R "$@"; fi
exec "$@"
