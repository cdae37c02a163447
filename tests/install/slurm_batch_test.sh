#!/usr/bin/env bash
# deploy/slurm-batch.sh on a Slurm cluster of one node that this test starts on loopback (Debian's
# slurm-wlm and munge, with a munge key, ports and spool folders of its own), changed as a user
# would change it (the array to 0-3, .docx instead of PDF): the whole 4-task array makes every
# report, one manifest per shard and one log per task; after some reports are deleted, `sbatch
# --array=3` runs shard 3 again (not shard 0) and makes only shard 3's missing reports.
# Skips (77) without root, slurm-wlm or munge. Needs KESTRANE_CLI, the kestrane program.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
cli=${KESTRANE_CLI:?the kestrane program}
for tool in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (slurm-wlm, munge)"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "skipped: the test cluster's daemons run as root"; exit 77; }

d=$(mktemp -d /tmp/kestrane-slurm-XXXXXX)
chmod 755 "$d"
stop() {
  set +e
  for pidfile in "$d/slurmd.pid" "$d/slurmctld.pid" "$d/munge/munged.pid"; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  sleep 1
  for pidfile in "$d/slurmd.pid" "$d/slurmctld.pid" "$d/munge/munged.pid"; do
    [ -s "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null
  done
  rm -rf "$d"
}
trap stop EXIT
fail() {
  echo "FAILED: $*" >&2
  tail -n 20 "$d"/slurmctld.log "$d"/slurmd.log "$d"/statements-*.log 2>/dev/null >&2
  exit 1
}

mkdir -p "$d/munge" "$d/spool" "$d/state" "$d/data"
chmod 700 "$d/munge"
head -c 1024 /dev/urandom >"$d/munge/munge.key"
chmod 600 "$d/munge/munge.key"
/usr/sbin/munged --force --key-file="$d/munge/munge.key" --socket="$d/munge/socket" \
  --pid-file="$d/munge/munged.pid" --log-file="$d/munge/munged.log" --seed-file="$d/munge/seed"

read -r ctld_port slurmd_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')
cat >"$d/slurm.conf" <<CONF
ClusterName=kestranetest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$d/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/slurmctld.log
SlurmdLogFile=$d/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=8 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$d/slurm.conf
/usr/sbin/slurmctld -i
/usr/sbin/slurmd -N localhost
for _ in $(seq 60); do sinfo -h -o %T 2>/dev/null | grep -q idle && break; sleep 0.5; done
sinfo -h -o %T | grep -q idle || fail "the node never came up idle"

# 40 customers with a line each, and a statement template.
python3 - "$d/data/statements.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE customers (id INTEGER, name TEXT)")
db.execute("CREATE TABLE lines (customer_id INTEGER, day TEXT, text TEXT)")
for i in range(1, 41):
    db.execute("INSERT INTO customers VALUES (?, ?)", (i, f"Customer {i}"))
    db.execute("INSERT INTO lines VALUES (?, '2027-01-04', 'tea')", (i,))
db.commit()
PY
printf 'Statement for <#C.NAME>\n' >"$d/data/statement.txt"
"$cli" convert "$d/data/statement.txt" "$d/data/statement.docx" >/dev/null

sed -e 's/^#SBATCH --array=0-7$/#SBATCH --array=0-3/' -e 's/{ID}\.pdf/{ID}.docx/' -e 's/^#SBATCH --time=.*$/#SBATCH --time=00:10:00/' \
  -e 's/^#SBATCH --mem=.*$/#SBATCH --mem=0/' -e 's/^#SBATCH --cpus-per-task=.*$/#SBATCH --cpus-per-task=1/' \
  "$source/deploy/slurm-batch.sh" >"$d/job.sh"
grep -q -- '--array=0-3$' "$d/job.sh" || fail "the script's array line was not found to change"
export DATA=$d/data PATH=$(dirname "$cli"):$PATH
cd "$d"

sbatch --wait --quiet job.sh || fail "the whole array failed"
reports() { ls "$d/data/out" | grep -c '\.docx$'; }
[ "$(reports)" = 40 ] || fail "the array made $(reports) reports, not 40"
for s in 0 1 2 3; do
  [ -s "$d/data/out/batch-manifest-$s-of-4.jsonl" ] || fail "no manifest of shard $s of 4"
done
[ "$(ls "$d"/statements-*.log | wc -l)" = 4 ] || fail "not one log per task: $(ls "$d")"

# Records 3 and 7 (ids 4 and 8) are shard 3's; record 1 (id 2) is shard 1's.
rm "$d/data/out/4.docx" "$d/data/out/8.docx" "$d/data/out/2.docx"
rm "$d"/statements-*.log
sbatch --wait --quiet --array=3 job.sh || fail "the rerun of task 3 failed"
[ -s "$d/data/out/4.docx" ] && [ -s "$d/data/out/8.docx" ] || fail "the rerun of task 3 did not make shard 3's reports"
[ ! -e "$d/data/out/2.docx" ] || fail "the rerun of task 3 made a report of shard 1"
grep -q "2 made, 8 already there, 0 failed" "$d"/statements-*-3.log || fail "the rerun's log: $(cat "$d"/statements-*.log)"
echo "Slurm: a 4-task array made 40 reports; a rerun of task 3 made shard 3's 2 missing ones"
