#!/bin/bash
# farm/render_slurm.sh on a one-node Slurm cluster brought up here: munged,
# slurmctld and slurmd run from a scratch folder with a minimal slurm.conf
# (no cgroups, no accounting, no systemd), then:
#   - a small animation, its script and frames in folders whose names hold
#     a comma and a space, gives frames equal byte for byte to a single run;
#   - a program path that does not exist, or a --normals value other than
#     fast or full, fails at submit time;
#   - a task made to fail, in a run with --normals fast that every task
#     passes on, ends the assembly with the missing frames named;
#   - --resume finishes that run with the same normals;
#   - a still split with --tiles 4 stitches into the bytes of a single run;
#     a tile made to fail is named by the stitch job, and --resume renders
#     it alone and stitches the picture.
# Every daemon it started is stopped at the end.
#
#   tests/farm/slurm_test.sh [VORN]      (default: build/vorn)
#
# Exit status 0 when every check passed, 1 when one failed, and 77 with
# "SKIPPED" when Slurm cannot be started here (not root, a program missing,
# a daemon that does not come up).
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
vorn=$(realpath -m "${1:-$source_dir/build/vorn}")
farm=$source_dir/farm
# Seconds a job may take on this small cluster before the test calls it hung.
job_limit=${SLURM_TEST_JOB_SECONDS:-120}

skip() {
    echo "SKIPPED: the Slurm farm test: $*"
    exit 77
}
failures=0
pass() { echo "PASS: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[ "$(id -u)" = 0 ] || skip "it runs the Slurm daemons as root (run it as root, as CI does)"
for program in munged munge slurmctld slurmd srun sbatch squeue sinfo scontrol ffmpeg; do
    command -v "$program" >/dev/null || skip "$program is not installed (make farm-slurm installs slurm-wlm, munge and ffmpeg)"
done
[ -x "$vorn" ] || { echo "FAIL: no vorn program at $vorn"; exit 1; }

work=$(mktemp -d /tmp/vorn-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop_daemons() {
    local pid
    # slurmd first, so no task outlives the controller; then the controller
    # and munged.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
finish() {
    stop_daemons
    if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "the logs stay in $work"; fi
}
trap finish EXIT
trap 'exit 1' INT TERM
show_logs() {
    local log
    for log in "$work"/log/*; do
        echo "---- $log"
        tail -n 20 "$log"
    done
}

# ---- The cluster ----
mkdir -p "$work/log" "$work/run" "$work/state" "$work/spool"
host=$(hostname -s)
# Ports of their own, so that a Slurm already on this machine is not met.
port=$((20000 + ($$ % 20000) * 2))
if command -v ss >/dev/null && [ -n "$(ss -Hltn "( sport = :$port or sport = :$((port + 1)) )" 2>/dev/null)" ]; then
    port=$((port + 2))
fi
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
socket=$work/run/munge.socket
munged -F -f --socket="$socket" --key-file="$work/munge.key" --pid-file="$work/run/munged.pid" \
    --seed-file="$work/run/munged.seed" --log-file="$work/log/munged.log" >"$work/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    [ -S "$socket" ] && break
    sleep 0.1
done
munge -n --socket="$socket" | unmunge --socket="$socket" >/dev/null 2>&1 || {
    show_logs
    skip "munged did not start"
}

export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=vorntest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=600
KillWait=5
Waittime=0
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 60); do
    state=$(sinfo -h -n "$host" -o %t 2>/dev/null)
    [ "$state" = idle ] && break
    sleep 0.5
done
if [ "$state" != idle ]; then
    show_logs
    skip "the node did not come up (state '${state:-none}')"
fi
ran=$(timeout 30 srun -N1 hostname 2>&1)
if [ "$ran" != "$(hostname)" ]; then
    show_logs
    skip "srun hostname gave '$ran', not '$(hostname)'"
fi
pass "a one-node cluster on $host: srun hostname works"

# ---- The farm ----
# Waits until none of the jobs is pending or running; false after the
# time limit (the jobs are cancelled then).
wait_jobs() {
    local jobs=$1 start=$SECONDS
    while [ -n "$(squeue -h -j "$jobs" 2>/dev/null)" ]; do
        if ((SECONDS - start > job_limit)); then
            squeue -j "$jobs"
            scancel "${jobs//,/ }" 2>/dev/null
            return 1
        fi
        sleep 0.5
    done
}
# The job ids of a submission: "frames job: N" and "assembly job: N".
job_id() {
    sed -n "s/^$1 job: \([0-9]*\).*/\1/p" <<<"$2"
}
# Frame n of the folder is byte for byte frame n of the single run (of
# the folder named second, "single" by default).
same_frames() {
    local n name
    for ((n = 0; n < 12; n++)); do
        name=$(printf 'f%06d.png' "$n")
        cmp -s "$1/$name" "$work/${2:-single}/$name" || { echo "frame $n differs or is missing"; return 1; }
    done
}

shots="$work/shots, take 1"
mkdir -p "$shots"
# Twelve frames that hang on rnd: the tasks must share the seed.
cat >"$shots/anim.ifs" <<'EOF'
fps(12);
camera position(0.3, 0.5, -4) vertical(0, 1, 0);
for (k = 0; k < 12; k++) {
    light position(-3, 4, -5) color(1);
    set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
           + translate(0.24, -0.17, 0.41) 0.5 + translate(0.3 * k / 12 + rnd(0.2), -0.17, -0.41) 0.5) T;
    build rotate(0, 1, 0, k * 30) T; color(1, 0.8, 0.3);
    save_frame();
}
EOF
mkdir -p "$work/single" "$work/single-fast"
"$vorn" --seed=99 -r 32x24 -t "$work/single/f%06d.png" "$shots/anim.ifs" >/dev/null ||
    { fail "the single run"; exit 1; }
"$vorn" --seed=99 -r 32x24 --normals=fast -t "$work/single-fast/f%06d.png" "$shots/anim.ifs" >/dev/null ||
    { fail "the single run with --normals=fast"; exit 1; }

# 1. A whole run: three tasks of four frames.
cd "$shots" || exit 1
out=$("$farm/render_slurm.sh" -n 4 -r 32x24 --seed 99 --vorn "$vorn" anim.ifs movie.mkv -- -c:v png 2>&1)
status=$?
echo "$out"
frames_job=$(job_id frames "$out") assemble_job=$(job_id assembly "$out")
if [ $status -ne 0 ] || [ -z "$frames_job" ] || [ -z "$assemble_job" ]; then
    fail "render_slurm.sh did not submit the two jobs (status $status)"
elif ! wait_jobs "$frames_job,$assemble_job"; then
    fail "the jobs did not end within $job_limit s"
else
    frames="$shots/movie.mkv.frames"
    if ! grep -q "^assembled $shots/movie.mkv: 12 frames at 12 fps" "$frames/assemble.log"; then
        cat "$frames/assemble.log"
        fail "the assembly did not make the video"
    elif ! same_frames "$frames"; then
        fail "the frames differ from a single run's"
    elif [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 "$shots/movie.mkv")" != 12/1 ]; then
        fail "the video does not have the script's 12 fps"
    elif grep -q $'\r' "$frames"/task-*.log || [ "$(ls "$frames"/task-"${frames_job}"_*.log | wc -l)" != 3 ]; then
        fail "the task logs are not three, or hold carriage returns"
    else
        pass "12 frames in 3 tasks, a folder with a comma and a space: frames equal to a single run's, 12 fps"
    fi
fi

# 2. A program that does not exist, or normals that vorn has not: refused
# before anything is submitted, with the status given first.
jobs_before=$(squeue -h | wc -l)
refused_at_submit() {
    local expected=$1 message=$2 out status
    shift 2
    out=$("$farm/render_slurm.sh" "$@" anim.ifs none.mkv 2>&1)
    status=$?
    if [ $status -eq "$expected" ] && [[ $out == *"$message"* ]] &&
        [ ! -e none.mkv.frames ] && [ "$(squeue -h | wc -l)" = "$jobs_before" ]; then
        pass "refused at submit time: $out"
    else
        echo "$out"
        fail "$* was not refused at submit time with status $expected (status $status)"
    fi
}
refused_at_submit 1 "the program '/no/such/vorn' is not found or not executable" --vorn /no/such/vorn
refused_at_submit 2 "render_slurm.sh: --normals wants fast or full, not 'rough'" --vorn "$vorn" --normals=rough

# 3. A task that fails: the assembly names the missing frames, and ends.
# The program logs its arguments, one run a line; the run is a draft.
cat >"$work/failing vorn" <<EOF
#!/bin/sh
echo "\$*" >>'$work/calls.log'
case "\$*" in *--frames=4-7*) echo "this node broke" >&2; exit 3 ;; esac
exec '$vorn' "\$@"
EOF
chmod 755 "$work/failing vorn"
out=$("$farm/render_slurm.sh" -n 4 -r 32x24 --seed 99 --normals fast --vorn "$work/failing vorn" anim.ifs broken.mkv -- -c:v png 2>&1)
echo "$out"
frames_job=$(job_id frames "$out") assemble_job=$(job_id assembly "$out")
frames="$shots/broken.mkv.frames"
if [ -z "$assemble_job" ]; then
    fail "render_slurm.sh did not submit the jobs with the failing task"
elif ! wait_jobs "$frames_job,$assemble_job"; then
    fail "the assembly hung after a failed task"
elif ! grep -q "frames missing: 4-7 (of 0-11)" "$frames/assemble.log" ||
    ! grep -qF "rendered 4-7: $frames/task-${frames_job}_1.log" "$frames/assemble.log" ||
    ! grep -q "this node broke" "$frames/task-${frames_job}_1.log" || [ -e broken.mkv ]; then
    cat "$frames/assemble.log"
    fail "the assembly did not name the missing frames and the log to read"
elif [ "$(grep -c -e ' --frames=' "$work/calls.log")" != 3 ] ||
    [ "$(grep -e ' --frames=' "$work/calls.log" | grep -c -e ' --normals=fast ')" != 3 ]; then
    cat "$work/calls.log"
    fail "the three tasks did not all run vorn with --normals=fast"
else
    pass "a failed task: the assembly ended naming frames 4-7 and task ${frames_job}_1's log; every task had --normals=fast"
fi

# 4. --resume renders the missing frames alone, with the run's normals,
# and assembles; other normals given are refused.
out=$("$farm/render_slurm.sh" --resume --normals=full --vorn "$vorn" anim.ifs broken.mkv 2>&1)
status=$?
if [ $status -ne 1 ] || [[ $out != *"the run to finish has --normals=fast, not --normals=full"* ]]; then
    echo "$out"
    fail "--resume with other normals than the run's was not refused (status $status)"
else
    pass "--resume with other normals than the run's is refused: $out"
fi
out=$("$farm/render_slurm.sh" --resume --vorn "$vorn" anim.ifs broken.mkv -- -c:v png 2>&1)
echo "$out"
frames_job=$(job_id frames "$out") assemble_job=$(job_id assembly "$out")
if [[ $out != *"frames job: $frames_job, 4 frames in 1 tasks"* ]]; then
    fail "--resume did not submit one task for the 4 missing frames"
elif ! wait_jobs "$frames_job,$assemble_job"; then
    fail "the resumed jobs did not end within $job_limit s"
elif ! grep -q "^assembled $shots/broken.mkv: 12 frames" "$frames/assemble.log" ||
    ! same_frames "$frames" single-fast; then
    cat "$frames/assemble.log"
    fail "--resume did not finish the run with the frames of a single run with --normals=fast"
else
    pass "--resume rendered frames 4-7 with the run's normals and assembled the video"
fi

# 5. A still picture in four tiles, one task each, stitched into the bytes
# of a single run.
cat >"$shots/still.ifs" <<'EOF'
camera position(0.3, 0.5, -4) vertical(0, 1, 0);
light position(-3, 4, -5) color(1);
set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
       + translate(0.24, -0.17, 0.41) 0.5 + translate(0.1 + rnd(0.2), -0.17, -0.41) 0.5) T;
build rotate(0, 1, 0, 30) T; color(1, 0.8, 0.3);
EOF
"$vorn" --seed=99 -r 64x48 -t "$work/single/still.png" "$shots/still.ifs" >/dev/null ||
    { fail "the single run of the still"; exit 1; }
out=$("$farm/render_slurm.sh" --tiles 4 -r 64x48 --seed 99 --vorn "$vorn" still.ifs poster.png 2>&1)
status=$?
echo "$out"
tiles_job=$(job_id tiles "$out") stitch_job=$(job_id stitch "$out")
tiles="$shots/poster.png.tiles"
if [ $status -ne 0 ] || [ -z "$tiles_job" ] || [ -z "$stitch_job" ]; then
    fail "render_slurm.sh --tiles 4 did not submit the two jobs (status $status)"
elif ! wait_jobs "$tiles_job,$stitch_job"; then
    fail "the tile jobs did not end within $job_limit s"
elif ! grep -q "^stitched $shots/poster.png: 64x48 from 4 tiles" "$tiles/stitch.log" ||
    ! cmp -s "$shots/poster.png" "$work/single/still.png"; then
    cat "$tiles/stitch.log"
    fail "the stitched picture is not the single run's"
elif [ "$(ls "$tiles"/tile-"${tiles_job}"_*.log | wc -l)" != 4 ] || grep -q $'\r' "$tiles"/tile-*.log; then
    fail "the tile logs are not four, or hold carriage returns"
else
    pass "a still in 4 tiles: the stitched picture equals a single run's, byte for byte"
fi

# 6. A tile that fails once: the stitch job names it and ends; --resume
# renders it alone and stitches.
cat >"$work/failing tile" <<EOF
#!/bin/sh
echo "\$*" >>'$work/tile-calls.log'
case "\$*" in *--region=0,12,64,24*) [ -e '$work/broke' ] || { touch '$work/broke'; echo "this node broke" >&2; exit 3; } ;; esac
exec '$vorn' "\$@"
EOF
chmod 755 "$work/failing tile"
out=$("$farm/render_slurm.sh" --tiles 4 -r 64x48 --seed 99 --vorn "$work/failing tile" still.ifs broken.png 2>&1)
echo "$out"
tiles_job=$(job_id tiles "$out") stitch_job=$(job_id stitch "$out")
tiles="$shots/broken.png.tiles"
if [ -z "$stitch_job" ]; then
    fail "render_slurm.sh --tiles did not submit the jobs with the failing tile"
elif ! wait_jobs "$tiles_job,$stitch_job"; then
    fail "the stitch hung after a failed tile"
elif ! grep -q "tiles missing: 1 (of 0-3)" "$tiles/stitch.log" ||
    ! grep -qF "rendered tile 1: $tiles/tile-${tiles_job}_1.log" "$tiles/stitch.log" ||
    ! grep -q "this node broke" "$tiles/tile-${tiles_job}_1.log" || [ -e broken.png ]; then
    cat "$tiles/stitch.log"
    fail "the stitch did not name the missing tile and the log to read"
else
    pass "a failed tile: the stitch ended naming tile 1 and task ${tiles_job}_1's log"
fi
out=$("$farm/render_slurm.sh" --tiles 4 --resume --vorn "$work/failing tile" still.ifs broken.png 2>&1)
echo "$out"
tiles_job=$(job_id tiles "$out") stitch_job=$(job_id stitch "$out")
if [[ $out != *"tiles job: $tiles_job, 1 of 4 tiles"* ]]; then
    fail "--resume did not submit one task for the missing tile"
elif ! wait_jobs "$tiles_job,$stitch_job"; then
    fail "the resumed tile jobs did not end within $job_limit s"
elif ! cmp -s "$shots/broken.png" "$work/single/still.png" ||
    [ "$(grep -e ' --region=' "$work/tile-calls.log" | grep -c -v -e '--check')" != 5 ]; then
    cat "$tiles/stitch.log" "$work/tile-calls.log"
    fail "--resume did not render the one tile and stitch the single run's picture"
else
    pass "--resume rendered tile 1 alone and stitched the single run's picture"
fi

cd / || exit 1
if [ "$failures" -ne 0 ]; then
    show_logs
    echo "the Slurm farm test: $failures checks failed"
    exit 1
fi
echo "the Slurm farm test: every check passed"
