#!/usr/bin/env bash
# The batch script of the jobs scripts/slurm-submit.sh submits; sbatch keeps a copy of it with each job,
# so it reads nothing of the repository, only the job's plan folder (made by the submit script):
#   settings         the host program, the results folder, the processors and options of a run
#   tasks            a line a task: INDEX, STEM, DESCRIPTION, FRAMES, SHOT'S FRAMES, OUT FOLDER (tabs)
#   records/INDEX    what task INDEX's last attempt came to: "ok SHA256 FILE" or "failed STATUS LINE"
#   logs/            each task's log and the merge job's
#
# task PLAN: the array job's task SLURM_ARRAY_TASK_ID: checks that its frames still lie within the shot
# (its description may have changed since it was submitted) and runs `ossivane-host run` over them into
# its out folder. Its record is written last, in one step, so that a task killed anywhere leaves the
# previous attempt's record or none, never half of one; a requeued task writes it again.
#
# merge PLAN: after every task has ended, however it ended. A shot all of whose tasks succeeded is joined
# with `ossivane-host merge` into RESULTS/STEM.glb; a shot with a task that failed, or left no record,
# or whose file is no longer what the task wrote, is refused with a line naming the task. A merged file
# with the bytes of the one in place leaves that one untouched, so resubmitting a finished job changes
# nothing. The status is 0 only when every shot was merged.
#
# Usage: slurm-job.sh task|merge PLAN
set -u -o pipefail

me=ossivane-slurm
[[ $# == 2 && ( $1 == task || $1 == merge ) ]] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
mode=$1 plan=$2
host="" results="" cpus=1 instances="" run_options=()
# shellcheck source=/dev/null
source "$plan/settings" || { echo "$me: cannot read the plan's settings $plan/settings" >&2; exit 2; }

# record INDEX TEXT: task INDEX's record, replaced in one rename.
record() {
  local file="$plan/records/$1"
  printf '%s\n' "$2" >"$file.new.$$" && sync "$file.new.$$" && mv -f "$file.new.$$" "$file"
}

run_task() {
  local index=${SLURM_ARRAY_TASK_ID:?this runs as a task of a Slurm array job}
  local line stem desc frames out
  line=$(awk -F'\t' -v i="$index" '$1 == i' "$plan/tasks")
  IFS=$'\t' read -r _ stem desc frames _ out <<<"$line"
  [[ -n ${out:-} ]] || { echo "$me: the plan $plan has no task $index" >&2; exit 2; }
  echo "$me: task $index (job ${SLURM_ARRAY_JOB_ID:-?}_$index, attempt $((${SLURM_RESTART_COUNT:-0} + 1))): $stem frames $frames into $out"
  local err="$plan/logs/task-$index.err" status
  # An attempt killed before its end leaves no record, not the one of an attempt before it.
  rm -f "$plan/records/$index"
  mkdir -p "$out" 2>"$err" || { record "$index" "failed 1 $(tail -n 1 "$err")"; exit 1; }

  # The shot as the description says now, read by the program; stopped by the size check.
  local now
  now=$("$host" run "$desc" --frames "$frames" --verbose --max-output 1 --threads "$cpus" --out "$out" 2>&1 |
        sed -n 's/.*: samples frames [-0-9:]* of the shot.s \([-0-9:]*\) (.*/\1/p' | tail -n 1)
  if [[ -n $now ]]; then
    local first last shot_first shot_last
    IFS=: read -r first last _ <<<"$frames"
    IFS=: read -r shot_first shot_last _ <<<"$now"
    if ((first < shot_first || last > shot_last)); then
      local why="frames $frames go past the shot's frames $now (its description changed since the job was submitted?)"
      echo "$me: $desc: $why" >&2
      record "$index" "failed 2 $desc: $why"
      exit 2
    fi
  fi

  local args=(run "$desc" --frames "$frames" --out "$out" --threads "$cpus")
  [[ -n $instances ]] && args+=(--instances "$instances")
  local said="$plan/logs/task-$index.out"
  "$host" "${args[@]}" "${run_options[@]}" >"$said" 2>"$err"
  status=$?
  cat "$said"
  cat "$err" >&2
  if ((status != 0)); then
    record "$index" "failed $status $(grep -v '^\s*$' "$err" | tail -n 1)"
    exit "$status"
  fi
  # The glTF file the run says it wrote; a run told --quiet says nothing, and its out folder's only one
  # is taken (a folder can keep another from a run under an earlier name of the shot).
  local glbs=()
  mapfile -t glbs < <(sed -n "s|^wrote \($out/.*\.glb\) (.*|\1|p" "$said")
  ((${#glbs[@]})) || glbs=("$out"/*.glb)
  if [[ ${#glbs[@]} != 1 || ! -f ${glbs[0]} ]]; then
    record "$index" "failed 1 cannot tell which glTF file of $out the run wrote (${#glbs[@]} of them)"
    exit 1
  fi
  local sum
  sum=$(sha256sum "${glbs[0]}" | cut -d ' ' -f 1) || { record "$index" "failed 1 cannot read ${glbs[0]}"; exit 1; }
  record "$index" "ok $sum ${glbs[0]}" || exit 1
  echo "$me: task $index done: ${glbs[0]}"
}

run_merge() {
  local refused=0 merged=0 stems
  mapfile -t stems < <(cut -f 2 "$plan/tasks" | awk '!seen[$0]++')
  for stem in "${stems[@]}"; do
    local parts=() bad=0 index s desc frames out
    while IFS=$'\t' read -r index s desc frames _ out; do
      [[ $s == "$stem" ]] || continue
      local name="task $index (frames $frames, job $(cat "$plan/array_job" 2>/dev/null)_$index)"
      local rec="$plan/records/$index"
      if [[ ! -f $rec ]]; then
        echo "$me: $stem: $name left no record: it did not end on its own (see $plan/logs/task-$index.log)" >&2
        bad=1
        continue
      fi
      local word sum file
      read -r word sum file <"$rec"
      if [[ $word != ok ]]; then
        echo "$me: $stem: $name failed with status $sum: ${file:-no message}" >&2
        bad=1
      elif [[ ! -f $file ]] || [[ $(sha256sum "$file" | cut -d ' ' -f 1) != "$sum" ]]; then
        echo "$me: $stem: $name wrote $file, which has changed or gone since (another run into $out?)" >&2
        bad=1
      else
        parts+=("$file")
      fi
    done <"$plan/tasks"
    if ((bad)); then
      echo "$me: $stem: not merged, for its tasks named above" >&2
      refused=1
      continue
    fi
    local target="$results/$stem.glb" new="$results/.$stem.glb.merging-$$"
    if ! "$host" merge "$new" "${parts[@]}"; then
      rm -f "$new"
      echo "$me: $stem: not merged: ossivane-host merge refused the ranges (above)" >&2
      refused=1
      continue
    fi
    # The merged file read back as one part: a whole skinned file of the whole range merges to itself.
    local again="$results/.$stem.glb.check-$$"
    if ! "$host" merge "$again" "$new" || ! cmp -s "$again" "$new"; then
      rm -f "$new" "$again"
      echo "$me: $stem: not merged: the merged file does not read back as the same file" >&2
      refused=1
      continue
    fi
    rm -f "$again"
    local bytes
    bytes=$(stat -c %s "$new")
    if [[ -f $target ]] && cmp -s "$new" "$target"; then
      rm -f "$new"
      echo "$me: $stem: ${#parts[@]} ranges merged into $target ($bytes bytes), unchanged"
    else
      sync "$new" && mv -f "$new" "$target" && sync "$results" || {
        rm -f "$new"
        echo "$me: $stem: not merged: cannot put the merged file in place as $target" >&2
        refused=1
        continue
      }
      echo "$me: $stem: ${#parts[@]} ranges merged into $target ($bytes bytes)"
    fi
    merged=$((merged + 1))
  done
  echo "$me: $merged of ${#stems[@]} shot$( ((${#stems[@]} == 1)) || echo s) merged"
  return $refused
}

if [[ $mode == task ]]; then run_task; else run_merge; fi
