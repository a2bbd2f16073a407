#!/usr/bin/env bash
# Submits shots to a Slurm cluster: one description split into frame ranges, or every description of a
# folder (each split the same way), as one array job of `ossivane-host run` tasks, each into an out folder
# of its own, and a merge job that runs after every task has ended, joins each shot's ranges with
# `ossivane-host merge` into RESULTS/STEM.glb and checks them. Prints the two job ids.
#
# What a task needs is asked of the program itself, before anything is submitted: the shot's frames and
# the memory a task's run needs (its size check, as `--verbose` prints it, made to stop there by a
# --max-output of one byte; nothing is built or written). The partition and the time limit are the
# cluster's default partition and its limit unless given.
#
# The tasks and the merge job run scripts/slurm-job.sh (sbatch keeps a copy of it with the job) against
# the job's plan, RESULTS/.ossivane-slurm/plan-*: the tasks' list, the settings, each task's record
# and the logs. The host program, its plug-in folder, the descriptions and RESULTS must be at the same
# paths on every node (a shared file system).
#
# Usage: scripts/slurm-submit.sh [OPTIONS] SCENE.json|FOLDER --out RESULTS [-- RUN-OPTION...]
#   --out RESULTS      where the shots' merged files go (RESULTS/STEM.glb) and each task's out folder
#                      (RESULTS/ranges/STEM/FIRST_LAST)
#   --frames F:L:S     the frames to sample (one description only; default: the shot's own); within the shot
#   --tasks N          frame ranges each shot is split into (default 1), at most one a sampled frame
#   --cpus N           processors a task asks for, the run's --threads (default 1)
#   --mem SIZE         memory a task asks for (default: the size check's estimate of the largest range)
#   --partition NAME   the partition (default: the cluster's default)
#   --time LIMIT       a job's time limit (default: the partition's)
#   --host PATH        the ossivane-host to run (default: the one on the path)
#   --hold             submit the array job held (scontrol release JOB starts it)
#   RUN-OPTION...      passed to every task's run (--no-pictures, --obj, ...); not --out, --frames, --threads
set -u -o pipefail

me=slurm-submit.sh
usage() { sed -n 's/^# \{0,1\}Usage: //p; /^#   /s/^# //p' "$0"; }
fail() { echo "$me: $*" >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)" || exit 1
job_script="$here/slurm-job.sh"

input="" results="" frames="" tasks=1 cpus=1 mem="" partition="" time_limit="" host="" hold=0
run_options=()
while (($#)); do
  case "$1" in
    --out | --frames | --tasks | --cpus | --mem | --partition | --time | --host)
      (($# >= 2)) || fail "$1 needs a value"
      case "$1" in
        --out) results=$2 ;; --frames) frames=$2 ;; --tasks) tasks=$2 ;; --cpus) cpus=$2 ;;
        --mem) mem=$2 ;; --partition) partition=$2 ;; --time) time_limit=$2 ;; --host) host=$2 ;;
      esac
      shift 2 ;;
    --hold) hold=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; run_options=("$@"); break ;;
    -*) fail "unknown option $1 (--help lists them)" ;;
    *) [[ -z $input ]] || fail "one description or folder, not $input and $1"; input=$1; shift ;;
  esac
done
[[ -n $input ]] || { usage >&2; exit 2; }
[[ -n $results ]] || fail "--out RESULTS is needed: where the merged files and the tasks' out folders go"
[[ $tasks =~ ^[1-9][0-9]{0,4}$ ]] || fail "--tasks $tasks is not a number of tasks from 1"
[[ $cpus =~ ^[1-9][0-9]{0,3}$ ]] || fail "--cpus $cpus is not a number of processors from 1"
[[ -z $mem || $mem =~ ^[1-9][0-9]*[KMGT]?$ ]] || fail "--mem $mem is not a size as sbatch takes it (4000M, 8G)"
for w in "${run_options[@]}"; do
  case "${w%%=*}" in
    --out | --frames | --threads) fail "$w: the tasks' $w is the script's to set (see --help)" ;;
  esac
done
for tool in sbatch sinfo; do
  command -v "$tool" >/dev/null || fail "no $tool on the path: this needs a Slurm cluster's client commands"
done
if [[ -z $host ]]; then
  host=$(command -v ossivane-host) || fail "no ossivane-host on the path (--host PATH names one)"
fi
[[ -x $host && ! -d $host ]] || fail "$host is not a program to run"
host=$(realpath "$host") || exit 2

# The descriptions, in name order: the shot's name is its file's stem.
descriptions=()
if [[ -d $input ]]; then
  [[ -z $frames ]] || fail "--frames is for one description; each of $input's shots samples its own"
  shopt -s nullglob
  descriptions=("$input"/*.json)
  shopt -u nullglob
  ((${#descriptions[@]})) || fail "$input holds no description (*.json)"
else
  [[ -f $input ]] || fail "$input is neither a description nor a folder of them"
  descriptions=("$input")
fi
for i in "${!descriptions[@]}"; do
  d=$(realpath "${descriptions[i]}") || exit 2
  [[ $d != *[$'\t\n']* ]] || fail "$d: a path with a tab or a line break cannot go in the job's plan"
  descriptions[i]=$d
done

results=$(realpath -m "$results") || exit 2
[[ $results != *[$'\t\n']* ]] || fail "$results: a path with a tab or a line break cannot go in the job's plan"
state="$results/.ossivane-slurm"
probe_out="$state/probe"  # named to the size check, which stops before anything is made

# probe DESC [--frames R]: the program's verbose lines about DESC's run, stopped by the size check.
probe() {
  local desc=$1
  shift
  # Its messages only (standard error into the capture, standard output away).
  # shellcheck disable=SC2069
  "$host" run "$desc" "$@" --threads "$cpus" --verbose --max-output 1 --out "$probe_out" "${run_options[@]}" 2>&1 >/dev/null
}
# frames_of TEXT: "RUN SHOT" as the program's "samples frames RUN of the shot's SHOT" line gives them.
frames_of() { sed -n 's/.*: samples frames \([-0-9:]*\) of the shot.s \([-0-9:]*\) (.*/\1 \2/p' <<<"$1" | tail -n 1; }
# mib_of TEXT: the memory the size check says the run needs, in MiB rounded up (a tenth more, at least
# 64 MiB more, for the task's own shell and what the estimate does not see).
mib_of() {
  sed -n 's/.*the run needs about \([0-9.]*\) \(bytes\|byte\|KiB\|MiB\|GiB\|TiB\) of memory.*/\1 \2/p' <<<"$1" |
    tail -n 1 | awk '{ f = $2 == "KiB" ? 1 / 1024 : $2 == "MiB" ? 1 : $2 == "GiB" ? 1024 : $2 == "TiB" ? 1048576 : 1 / 1048576
                       m = $1 * f; extra = m / 10; if (extra < 64) extra = 64
                       printf "%d\n", int(m + extra + 0.999) }'
}
# instances_of TEXT: the modifier instances the estimate counted, which a task then keeps to.
instances_of() { sed -n 's/.*of memory with up to \([0-9]*\) modifier instances.*/\1/p' <<<"$1" | tail -n 1; }

# The tasks: for each shot, its sampled frames cut into --tasks ranges of as equal a count as can be.
task_lines=""
count=0 task_mib=0 merge_mib=0 instances=""
summary=()
for desc in "${descriptions[@]}"; do
  stem=$(basename "$desc" .json)
  told=()
  [[ -n $frames ]] && told=(--frames "$frames")
  lines=$(probe "$desc" "${told[@]}")
  run="" shot=""
  read -r run shot < <(frames_of "$lines")
  if [[ -z ${run:-} ]]; then
    # The program's own line says why it will not run the shot (a bad description, a missing plug-in).
    echo "$me: $desc: ossivane-host does not run it:" >&2
    grep -v ': samples frames \|: the run needs about \|: loaded ' <<<"$lines" | tail -n 3 >&2
    exit 2
  fi
  IFS=: read -r first last step <<<"$run"
  IFS=: read -r shot_first shot_last _ <<<"$shot"
  if ((first < shot_first || last > shot_last)); then
    fail "$desc: frames $run go past the shot's frames $shot"
  fi
  n=$(((last - first) / step + 1))
  ((tasks <= n)) || fail "$desc: --tasks $tasks is more than the shot's $n sampled frames"
  whole_mib=$(mib_of "$lines")
  [[ -n $whole_mib ]] || fail "$desc: the size check printed no estimate for frames $run"
  ((whole_mib > merge_mib)) && merge_mib=$whole_mib
  ranges=() largest=""
  for ((k = 0; k < tasks; ++k)); do
    a=$((k * n / tasks)) b=$(((k + 1) * n / tasks - 1))
    range="$((first + a * step)):$((first + b * step)):$step"
    ((k == 0 || b - a > largest_count)) && largest=$range largest_count=$((b - a))
    out="$results/ranges/$stem/$((first + a * step))_$((first + b * step))"
    task_lines+=$(printf '%s\t%s\t%s\t%s\t%s\t%s' "$count" "$stem" "$desc" "$range" "$shot" "$out")$'\n'
    ranges+=("$range")
    count=$((count + 1))
  done
  # The largest range's estimate bounds every range's: what a run needs grows with its frames.
  lines=$(probe "$desc" --frames "$largest")
  m=$(mib_of "$lines")
  [[ -n $m ]] || fail "$desc: the size check printed no estimate for frames $largest"
  # Stopped by the one byte of --max-output, or by this machine's memory (a node's may be larger): any
  # other refusal (a glTF file too large, say) would refuse every task the same way.
  if ! grep -q 'more than --max-output allows (1 byte)\| of memory and .* is available: ' <<<"$lines"; then
    fail "$desc: frames $largest: $(grep -v '^\s*$' <<<"$lines" | tail -n 1 | sed 's/^ossivane-host: //')"
  fi
  ((m > task_mib)) && task_mib=$m
  # The modifier instances it counted (one where it names none), which every task keeps to.
  i=$(instances_of "$lines")
  i=${i:-1}
  [[ -z $instances || $i -lt $instances ]] && instances=$i
  summary+=("$stem: frames $run of the shot's $shot, $tasks task$( ((tasks == 1)) || echo s) (${ranges[*]})")
done
[[ -n $mem ]] || mem="${task_mib}M"

# The cluster's own settings, where not given: its default partition and that partition's time limit.
if [[ -z $partition ]]; then
  partition=$(sinfo -h -o '%P' | sed -n 's/\*$//p' | head -n 1)
  [[ -n $partition ]] || fail "the cluster names no default partition (--partition NAME)"
fi
if [[ -z $time_limit ]]; then
  time_limit=$(sinfo -h -p "$partition" -o '%l' | head -n 1)
  [[ -n $time_limit ]] || fail "sinfo knows no partition $partition"
fi
time_option=()
[[ $time_limit == infinite ]] || time_option=(--time "$time_limit")

# The plan, only now that the job is known to be sound; one that is never submitted is not kept.
mkdir -p "$state" || fail "cannot make $state"
plan=$(mktemp -d "$state/plan-XXXXXX") || fail "cannot make a plan folder in $state"
submitted=0
trap '((submitted)) || rm -rf "$plan"' EXIT
{
  printf 'host=%q\nresults=%q\ncpus=%q\ninstances=%q\n' "$host" "$results" "$cpus" "$instances"
  printf 'run_options=('
  for w in "${run_options[@]}"; do printf '%q ' "$w"; done
  printf ')\n'
} >"$plan/settings" && printf '%s' "$task_lines" >"$plan/tasks" && mkdir -p "$plan/logs" "$plan/records" ||
  fail "cannot write the job's plan in $plan"
held=()
((hold)) && held=(--hold)
common=(--parsable --partition "$partition" "${time_option[@]}" --open-mode=append --chdir "$plan")
array=$(sbatch "${common[@]}" "${held[@]}" --job-name ossivane-run --array "0-$((count - 1))" --requeue \
          --cpus-per-task "$cpus" --mem "$mem" --output "$plan/logs/task-%a.log" \
          "$job_script" task "$plan") || fail "sbatch refused the array job"
array=${array%%;*}
submitted=1
printf '%s\n' "$array" >"$plan/array_job"
merge=$(sbatch "${common[@]}" --job-name ossivane-merge --dependency "afterany:$array" \
          --cpus-per-task 1 --mem "${merge_mib}M" --output "$plan/logs/merge.log" \
          "$job_script" merge "$plan") || {
  scancel "$array" 2>/dev/null
  fail "sbatch refused the merge job (the array job $array is cancelled)"
}
merge=${merge%%;*}

for s in "${summary[@]}"; do echo "$me: $s"; done
echo "$me: partition $partition, time limit $time_limit, $mem and $cpus processor$( ((cpus == 1)) || echo s) a task; plan $plan"
echo "array job $array ($count task$( ((count == 1)) || echo s))$( ((hold)) && echo ", held: scontrol release $array")"
echo "merge job $merge (after every task of $array)"
