#!/usr/bin/env bash
# The README's first command as a new user meets it: a fresh Debian 12 root (mmdebstrap, apt
# variant: no compiler, no libraries), a clone of this repository's HEAD in it, then
# `bash scripts/run-example.sh` timed from the start to the printed paths, package installs and the
# build from an empty compiler cache included, on two cores (CORES, taskset), as the machines the
# README promises it for have; then `kestrane serve` and `kestrane demo` are started from that tree
# and must answer (the README's next sections). Needs root and Debian's mirror (as apt does).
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
cores=${CORES:-0,1}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $cores of $(nproc)"
mmdebstrap --quiet --variant=apt --mode=root --include=ca-certificates,git bookworm "$chroot_dir" >/dev/null
git clone --quiet "$root" "$chroot_dir/root/kestrane"
mount -t proc proc "$chroot_dir/proc"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
start=$(date +%s.%N)
taskset -c "$cores" chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/kestrane && bash scripts/run-example.sh' >"$work/run.log" 2>&1 || {
  tail -20 "$work/run.log" >&2
  exit 1
}
end=$(date +%s.%N)
tail -1 "$work/run.log"
awk -v s="$start" -v e="$end" 'BEGIN { t = e - s; printf "first command on a fresh Debian 12 root: %d min %02d s\n", t / 60, t % 60 }'

# The README's next commands from the same tree: each program started, asked once, stopped.
chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c '
  cd /root/kestrane
  ask() {  # PATH COMMAND...: starts the command, asks GET PATH of the address it prints
    local path=$1 url="" pid
    shift
    "$@" >/tmp/started.out 2>&1 &
    pid=$!
    for _ in $(seq 300); do
      url=$(grep -o "http://127.0.0.1:[0-9]*" /tmp/started.out | head -1)
      [ -n "$url" ] && break
      sleep 0.1
    done
    [ -n "$url" ] || { echo "$* did not start: $(cat /tmp/started.out)"; kill $pid; return 1; }
    exec 3<>"/dev/tcp/127.0.0.1/${url##*:}"
    printf "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n" "$path" "${url##*:}" >&3
    local status
    status=$(head -1 <&3 | tr -d "\r")
    exec 3<&-
    kill $pid
    wait $pid 2>/dev/null
    echo "$* answered GET $path: $status"
    [[ $status == *" 200 "* ]]
  }
  ask /health build/kestrane serve --listen 127.0.0.1:0 --templates examples &&
    ask / build/kestrane demo
'
