#!/usr/bin/env bash
# scripts/slurm-submit.sh on a real Slurm cluster: Debian's slurmctld and slurmd with munge, started here
# as a one-machine cluster of the test's own (configuration, state, logs, munge key and socket in the
# test's folder, ports of its own, proctrack/linuxproc: no control groups), every daemon stopped on every
# way out and nothing of it left running (checked).
#
#   0. Submissions refused before anything is queued (a range past the shot's end, more tasks than
#      frames, bad options), each in one line, with nothing made.
#   1. A shot cut into four frame ranges, one of whose tasks is killed while it runs and requeued: the
#      merged file has the bytes of one run over the whole range.
#   2. The same job submitted again: the merged file is left as it was, not even rewritten.
#   3. Two shots of four ranges each in one job, where one shot's description is cut short while the job
#      waits (its last task's frames are past the shot's end) and its first task's file changes before
#      the merge, and a task of the other writes to a full disk (a 64 KiB tmpfs): the merge job fails,
#      refusing each shot with a line naming each such task.
#
# It needs root (the daemons run as root, the tmpfs is mounted); without it, it says so in one line and
# exits 77, which ctest counts as skipped.
#
# Usage: slurm_test.sh HOST SUBMIT FIXTURES WORKDIR
set -u -o pipefail

if ((EUID != 0)); then
  echo "slurm_test: skipped: the local Slurm cluster's daemons and the full disk's tmpfs need root"
  exit 77
fi
(($# == 4)) || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
host=$1 submit=$2 fixtures=$3 work=$4

for tool in slurmctld slurmd munged mungekey sbatch squeue scontrol sinfo scancel; do
  command -v "$tool" >/dev/null || { echo "slurm_test: no $tool: install slurm-wlm and munge" >&2; exit 1; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
say() { echo "== $*"; }

# --- the cluster ------------------------------------------------------------------------------------
rm -rf "$work" && mkdir -p "$work" || exit 1
work=$(realpath "$work") || exit 1
cluster="$work/cluster"
mkdir -p "$cluster"/{state,spool,log,munge} && chmod 711 "$cluster/munge" || exit 1
# A Unix socket's path holds at most 107 bytes: in a deep build folder, munge's socket goes to a folder
# of its own in /tmp.
socket_dir="$cluster/munge"
if ((${#socket_dir} > 90)); then
  socket_dir=$(mktemp -d /tmp/ossivane-munge.XXXXXX) && chmod 711 "$socket_dir" || exit 1
fi
socket="$socket_dir/munge.socket"
# Every process the cluster starts carries this in its environment: the check that nothing is left.
export OSSIVANE_SLURM_TEST="$work"
export SLURM_CONF="$cluster/slurm.conf"
daemon_pids=()
mounts=()

# Ports nothing listens on (TCP, IPv4 and IPv6), three in a row from a random start.
listening() {
  local hex
  awk 'FNR > 1 && $4 == "0A" { n = split($2, a, ":"); print a[n] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    while read -r hex; do echo $((16#$hex)); done
}
free_ports() {
  local used base tries
  used=" $(listening | tr '\n' ' ') "
  for ((tries = 0; tries < 100; ++tries)); do
    base=$((20000 + RANDOM % 30000))
    [[ $used != *" $base "* && $used != *" $((base + 1)) "* && $used != *" $((base + 2)) "* ]] && { echo "$base"; return 0; }
  done
  return 1
}

# The processes of the cluster still running: those whose environment names this test's folder.
ours() {
  local p
  for p in /proc/[0-9]*; do
    [[ ${p#/proc/} == "$$" || ${p#/proc/} == "$BASHPID" ]] && continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "OSSIVANE_SLURM_TEST=$work" && echo "${p#/proc/}"
  done
}

stop_cluster() {
  local p left i
  trap - EXIT INT TERM HUP
  if [[ -S $socket ]]; then
    scancel --quiet --full --user=root 2>/dev/null
    scontrol shutdown >/dev/null 2>&1
  fi
  for ((i = 0; i < 100; ++i)); do
    left=0
    for p in "${daemon_pids[@]}"; do kill -0 "$p" 2>/dev/null && left=1; done
    ((left)) || break
    sleep 0.1
  done
  for p in "${daemon_pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in "${daemon_pids[@]}"; do wait "$p" 2>/dev/null; done
  # What the daemons started (a task's step daemon and its processes) ends with them or is ended here.
  for ((i = 0; i < 50; ++i)); do
    left=$(ours)
    [[ -z $left ]] && break
    ((i == 20)) && for p in $left; do kill -KILL "$p" 2>/dev/null; done
    sleep 0.1
  done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  [[ $socket_dir == /tmp/ossivane-munge.* ]] && rm -rf "$socket_dir"
  if [[ -n $(ours) ]]; then
    echo "FAIL: processes of the cluster still running: $(ours | tr '\n' ' ')" >&2
    failures=$((failures + 1))
  fi
}
finish() {
  local status=$?
  stop_cluster
  # A command that stopped the script (an unset variable, an exit on the way) fails it too.
  if ((failures || status)); then
    echo "slurm_test: $failures failure(s); the cluster's logs are in $cluster/log" >&2
    exit 1
  fi
  echo "slurm_test: passed"
  exit 0
}
trap finish EXIT
trap 'echo "slurm_test: interrupted" >&2; failures=$((failures + 1)); exit 1' INT TERM HUP

port=$(free_ports) || { echo "slurm_test: no free ports" >&2; exit 1; }
node=$(hostname -s)
cat >"$SLURM_CONF" <<EOF
ClusterName=ossivane-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SrunPortRange=$((port + 2))-$((port + 2))
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
ReturnToService=2
KillWait=2
SlurmdParameters=config_overrides
NodeName=ossivane-node NodeHostname=$node NodeAddr=127.0.0.1 CPUs=4 RealMemory=4096 State=UNKNOWN
PartitionName=farm Nodes=ossivane-node Default=YES MaxTime=10 State=UP
EOF

mungekey --create --keyfile="$cluster/munge/munge.key" || exit 1
munged -F -f --socket="$socket" --key-file="$cluster/munge/munge.key" --pid-file="$cluster/munge/munged.pid" \
  --log-file="$cluster/log/munged.log" --seed-file="$cluster/munge/munged.seed" >"$cluster/log/munged.out" 2>&1 &
daemon_pids+=($!)
for ((i = 0; i < 50; ++i)); do [[ -S $socket ]] && break; sleep 0.1; done
[[ -S $socket ]] || { echo "slurm_test: munged did not start:" >&2; cat "$cluster/log/munged.out" >&2; exit 1; }
slurmctld -D -i >"$cluster/log/slurmctld.out" 2>&1 &
daemon_pids+=($!)
slurmd -D -N ossivane-node >"$cluster/log/slurmd.out" 2>&1 &
daemon_pids+=($!)
for ((i = 0; i < 150; ++i)); do
  [[ $(sinfo -h -n ossivane-node -o '%t' 2>/dev/null) == idle ]] && break
  sleep 0.2
done
[[ $(sinfo -h -n ossivane-node -o '%t' 2>/dev/null) == idle ]] || {
  echo "slurm_test: the cluster did not come up:" >&2
  tail -n 5 "$cluster"/log/*.out >&2
  exit 1
}
say "cluster up: $(sinfo -h -o '%P %l %c CPUs %m MB %t')"

# --- helpers ----------------------------------------------------------------------------------------
# wait_jobs ID...: until none of the jobs is pending or running (two minutes at most).
wait_jobs() {
  local ids i
  ids=$(IFS=,; echo "$*")
  for ((i = 0; i < 600; ++i)); do
    [[ -z $(squeue -h -j "$ids" 2>/dev/null) ]] && return 0
    sleep 0.2
  done
  fail "jobs $ids still queued after two minutes: $(squeue -h -j "$ids")"
  return 1
}
job_field() { scontrol show job "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
# submit ARGS...: runs the submit script, sets array and merge to the job ids it printed.
submit() {
  local out
  out=$("$submit" --host "$host" "$@" 2>&1)
  local status=$?
  echo "$out"
  array=$(sed -n 's/^array job \([0-9]*\).*/\1/p' <<<"$out")
  merge=$(sed -n 's/^merge job \([0-9]*\).*/\1/p' <<<"$out")
  ((status == 0)) && [[ -n $array && -n $merge ]] || { fail "submit $* printed no job ids (status $status)"; return 1; }
}
plan_of() { find "$1/.ossivane-slurm" -maxdepth 1 -name 'plan-*' -newer "$2" -type d | head -n 1; }
run_options=(--no-pictures --no-viewer)

# --- 0. refused before anything is queued ----------------------------------------------------------
say "submissions refused before anything is queued"
cp "$fixtures/long_arm.json" "$work/refused.json" || exit 1
refused="$work/refused"
# Each: the arguments after the description, and what the one line says.
cases=(
  "--frames 30:45|frames 30:45:1 go past the shot's frames 0:39:1"
  "--tasks 41|--tasks 41 is more than the shot's 40 sampled frames"
  "--tasks 0|--tasks 0 is not a number of tasks"
  "--mem lots|--mem lots is not a size"
  "-- --frames 0:9|--frames: the tasks' --frames is the script's to set"
)
for c in "${cases[@]}"; do
  read -r -a args <<<"${c%%|*}"
  out=$("$submit" --host "$host" "$work/refused.json" --out "$refused" "${args[@]}" 2>&1)
  status=$?
  ((status == 2)) || fail "submit ${args[*]}: status $status, not 2"
  [[ $(wc -l <<<"$out") == 1 && $out == *"${c#*|}"* ]] || fail "submit ${args[*]} said: $out"
done
[[ ! -e $refused ]] || fail "a refused submission made its results folder"
[[ -z $(squeue -h) ]] || fail "a refused submission queued a job: $(squeue -h)"

# --- 1. four ranges, one task killed and requeued ---------------------------------------------------
say "one shot, four ranges, task 1 killed while it runs and requeued"
# The host program as the tasks see it: task 1's first attempt stops before it runs, holding its task
# until the test has requeued it.
cat >"$work/held-host" <<EOF
#!/bin/sh
if [ "\$1" = run ] && [ "\${SLURM_ARRAY_TASK_ID:-}" = 1 ] && [ "\${SLURM_RESTART_COUNT:-0}" = 0 ] &&
   [ "\$(cat "$work/hold-task" 2>/dev/null)" = "\${SLURM_ARRAY_JOB_ID:-}" ]; then
  case " \$* " in *" --max-output 1 "*) ;; *) touch "$work/task1-running"; sleep 300 ;; esac
fi
exec "$host" "\$@"
EOF
chmod +x "$work/held-host"
shot="$work/long_arm.json"
cp "$fixtures/long_arm.json" "$shot" || exit 1
results="$work/results"
start=$(date +%s.%N)
real_host=$host
host="$work/held-host"
submit "$shot" --out "$results" --tasks 4 --hold -- "${run_options[@]}" || exit 1
host=$real_host
echo "$array" >"$work/hold-task"
scontrol release "$array"
for ((i = 0; i < 300; ++i)); do [[ -f $work/task1-running ]] && break; sleep 0.1; done
if [[ -f $work/task1-running ]]; then
  scontrol requeue "${array}_1" || fail "scontrol requeue ${array}_1 refused"
  # A requeued job waits two minutes before it may start again; now will do.
  for ((i = 0; i < 50; ++i)); do
    [[ $(job_field "${array}_1" JobState) == PENDING ]] && break
    sleep 0.1
  done
  scontrol update jobid="${array}_1" StartTime=now || fail "task 1 cannot be started again"
else
  fail "task 1 never started"
fi
wait_jobs "$array" "$merge"
end=$(date +%s.%N)
[[ $(job_field "${array}_1" Restarts) == 1 ]] || fail "task 1 was not run twice (restarts: $(job_field "${array}_1" Restarts))"
[[ $(job_field "$merge" JobState) == COMPLETED ]] || fail "the merge job ended $(job_field "$merge" JobState)"
plan=$(dirname "$(grep -lx "$array" "$results"/.ossivane-slurm/plan-*/array_job)")
cat "$plan/logs/merge.log"
grep -q "task 1 (job ${array}_1, attempt 2)" "$plan/logs/task-1.log" || fail "task 1's second attempt is not in its log"

# The same shot in one run, outside the cluster.
single_start=$(date +%s.%N)
"$host" run "$shot" --out "$work/single" --quiet "${run_options[@]}" || fail "the single run failed"
single_end=$(date +%s.%N)
if cmp "$work/single/long_arm.glb" "$results/long_arm.glb"; then
  echo "the merged file is byte for byte the single run's ($(stat -c %s "$results/long_arm.glb") bytes)"
else
  fail "the merged long_arm.glb differs from the single run's"
fi
# Each task's run as its log tells (the program's last line: "NAME: S s, of which ...").
for log in "$plan"/logs/task-*.log; do
  echo "  $(basename "$log" .log): $(grep -o 'long_arm: [0-9.]* s' "$log" | tail -n 1)"
done
awk -v a="$start" -v b="$end" -v c="$single_start" -v d="$single_end" \
  'BEGIN { printf "  submit to merged: %.1f s (the requeue included); the single run: %.2f s\n", b - a, d - c }'

# --- 2. resubmitted: nothing changes ----------------------------------------------------------------
say "the finished job submitted again"
before=$(stat -c '%i %Y %s' "$results/long_arm.glb")
marker="$work/resubmitted"
touch "$marker"
start=$(date +%s.%N)
submit "$shot" --out "$results" --tasks 4 -- "${run_options[@]}" || exit 1
wait_jobs "$array" "$merge"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "  submit to merged: %.1f s\n", b - a }'
[[ $(job_field "$merge" JobState) == COMPLETED ]] || fail "the merge job of the resubmitted job ended $(job_field "$merge" JobState)"
after=$(stat -c '%i %Y %s' "$results/long_arm.glb")
[[ $before == "$after" ]] || fail "the resubmitted job replaced long_arm.glb ($before, now $after)"
cmp -s "$work/single/long_arm.glb" "$results/long_arm.glb" || fail "long_arm.glb changed on resubmission"
grep -q 'long_arm: 4 ranges merged into .*, unchanged$' "$(plan_of "$results" "$marker")/logs/merge.log" ||
  fail "the merge job does not say the file is unchanged"

# --- 3. a range past the shot's end and a full disk -------------------------------------------------
say "two shots: one cut short while the job waits and a part changed, one task writing to a full disk"
mkdir -p "$work/shots" && cp "$fixtures/long_arm.json" "$work/shots/cut.json" && cp "$fixtures/long_arm.json" "$work/shots/full.json" || exit 1
failed="$work/failed"
full="$failed/ranges/full/10_19"
mkdir -p "$full" && mount -t tmpfs -o size=64k ossivane-test "$full" && mounts+=("$full") || fail "cannot mount a tmpfs on $full"
submit "$work/shots" --out "$failed" --tasks 4 --hold -- "${run_options[@]}" || exit 1
sed -i 's/"last": 39/"last": 29/' "$work/shots/cut.json"
# The merge job waits too, so that a part can change between its task and the merge.
scontrol hold "$merge"
scontrol release "$array"
wait_jobs "$array"
part=$(find "$failed/ranges/cut/0_9" -name '*.glb' | head -n 1)
if [[ -n $part ]]; then printf 'x' >>"$part"; else fail "task 0 wrote no glTF file"; fi
scontrol release "$merge"
wait_jobs "$merge"
[[ $(job_field "$merge" JobState) == FAILED ]] || fail "the merge job ended $(job_field "$merge" JobState), not FAILED"
log=$(find "$failed/.ossivane-slurm" -name merge.log | head -n 1)
cat "$log"
expect=(
  "cut: task 0 (frames 0:9:1, job ${array}_0) wrote $part, which has changed or gone since"
  "cut: task 3 (frames 30:39:1, job ${array}_3) failed with status 2: .*frames 30:39:1 go past the shot's frames 0:29:1"
  "full: task 5 (frames 10:19:1, job ${array}_5) failed with status 2: .*disk of $full has 64.0 KiB free"
  "cut: not merged"
  "full: not merged"
)
for e in "${expect[@]}"; do grep -q -- "$e" "$log" || fail "the merge job's log says nothing like: $e"; done
for s in cut full; do [[ ! -e $failed/$s.glb ]] || fail "$s.glb was written although a task failed"; done
exit 0
