#!/usr/bin/env bash
# The README's first command as a new user meets it: a fresh Debian 12 root (mmdebstrap, apt
# variant: no compiler, no libraries), a clone of this repository's HEAD in it, then
# `bash scripts/run-example.sh` timed from the start to the printed paths, package installs and the
# build from an empty compiler cache included. Needs root and Debian's mirror (as apt does).
# Usage: bench/first_run_bench.sh [WORK_DIR]   (default: a folder under /var/tmp, removed after;
# a WORK_DIR given is kept, with the root and run.log)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "first_run_bench.sh: run it as root (it makes a Debian root with mmdebstrap)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || "$root/scripts/install-deps.sh" test
if [ -n "${1:-}" ]; then
  work=$1
  KEEP=1
  mkdir -p "$work"
else
  BENCH_DIR=/var/tmp bench_work first-run
fi
chroot_dir="$work/root"
bench_at_exit 'umount "$chroot_dir/proc" 2>/dev/null'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
mmdebstrap --quiet --variant=apt --mode=root --include=ca-certificates,git bookworm "$chroot_dir" >/dev/null
git clone --quiet "$root" "$chroot_dir/root/kestrane"
mount -t proc proc "$chroot_dir/proc"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
start=$(date +%s.%N)
chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/kestrane && bash scripts/run-example.sh' >"$work/run.log" 2>&1 || {
  tail -20 "$work/run.log" >&2
  exit 1
}
end=$(date +%s.%N)
tail -1 "$work/run.log"
awk -v s="$start" -v e="$end" 'BEGIN { t = e - s; printf "first command on a fresh Debian 12 root: %d min %02d s\n", t / 60, t % 60 }'
