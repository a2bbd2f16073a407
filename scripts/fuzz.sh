#!/usr/bin/env bash
# Long local fuzzing runs: each target of the fuzz build in libFuzzer's fork mode, with the same seeds,
# dictionary, input cap and limits as the short runs of the test command (fuzz/CMakeLists.txt), then a
# report per target of executions, coverage and findings.
#
# The corpus each target grows stays in build/fuzz/fuzz/corpus/<target> from one run to the next;
# findings land in build/fuzz/fuzz/artifacts/<target>/. A finding is fixed and then committed as a
# regression input to fuzz/crashes/<target>/ (tests/reliability replays it).
#
# Usage: scripts/fuzz.sh [--seconds N] [--workers N] [--no-build] [TARGET...]
#   TARGET: scene_file, modifier_record, scene_description, host_load, skinned_file (default: all five, one after
#   the other); --seconds: per target (default 1800); --workers: processes per target (default 2).
set -u -o pipefail

usage() { sed -n 's/^# \{0,1\}Usage: //p' "$0"; }

seconds=1800
workers=2
build=1
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=${2:?}; shift 2 ;;
    --workers) workers=${2:?}; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) usage; exit 0 ;;
    scene_file | modifier_record | scene_description | host_load | skinned_file) targets+=("$1"); shift ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
((${#targets[@]})) || targets=(scene_file modifier_record scene_description host_load skinned_file)

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
root=$PWD
dir=$root/build/fuzz

if ((build)); then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER=clang -DOSSIVANE_SANITIZE=ON -DOSSIVANE_FUZZ=ON -DOSSIVANE_TESTS=OFF -DOSSIVANE_BENCH=OFF >/dev/null &&
    cmake --build "$dir" -j 4 || exit 1
fi
max_len=$(sed -n 's/^OSSIVANE_FUZZ_MAX_LEN:STRING=//p' "$dir/CMakeCache.txt")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
report=()
for t in "${targets[@]}"; do
  seeds=("$root/fuzz/corpus/$t")
  dict=$t
  if [[ $t == host_load ]]; then
    seeds+=("$root/fuzz/corpus/scene_file")
    dict=scene_file
  fi
  work=$dir/fuzz/corpus/$t
  artifacts=$dir/fuzz/artifacts/$t
  log=$dir/fuzz/$t.log
  mkdir -p "$work" "$artifacts"
  before=$(find "$artifacts" -type f | wc -l)
  echo "== $t: $seconds s, $workers workers (log: $log)"
  # The program's folder holds what the targets look for beside them (the module, the meshes).
  (cd "$dir/fuzz" && "$dir/bin/fuzz_$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len="${max_len:-1048576}" -dict="$root/fuzz/$dict.dict" -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -timeout=25 -artifact_prefix="$artifacts/" "$work" "${seeds[@]}") >"$log" 2>&1
  # Fork mode's progress lines: "#EXECS: cov: C ft: F corp: N exec/s E oom/timeout/crash: O/T/X time: S".
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
  # The line's exec/s is its last job's; the run's rate is its executions over its time.
  elapsed=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
  rate=$(( ${execs:-0} / (${elapsed:-0} > 0 ? ${elapsed:-1} : 1) ))
  faults=$(sed -E 's/.* oom\/timeout\/crash: ([0-9\/]+).*/\1/' <<<"$last")
  found=$(($(find "$artifacts" -type f | wc -l) - before))
  ((found > 0)) && status=1
  report+=("$(printf '%-18s %12s executions in %5s s  %6s exec/s  cov %6s  ft %7s  oom/timeout/crash %-8s  new findings %d' \
    "$t" "${execs:-?}" "${elapsed:-?}" "$rate" "${cov:-?}" "${ft:-?}" "${faults:-?}" "$found")")
done

echo "== fuzzing report"
printf '%s\n' "${report[@]}"
((status)) && echo "== new findings are in $dir/fuzz/artifacts: fix each, then commit it to fuzz/crashes/<target>/"
exit $status
