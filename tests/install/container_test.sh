#!/usr/bin/env bash
# The image of deploy/Containerfile, made the way a container engine makes it but without one: a
# fresh Debian 12 root (mmdebstrap), this build's Debian package copied in as COPY says, each RUN
# run in the root with the ARG defaults (PDF=no: the image without LibreOffice, as a package
# installed without its recommends), then the image's command run as the user it names:
#   - the installed example writes its .docx and leaves no PDF at all, naming the PDF it could not make;
#   - `kestrane render -o r.pdf` names r.pdf, no temporary file;
#   - ENTRYPOINT and CMD without the token file refuse to serve; with it, /health answers anyone
#     and /templates only the token's bearer.
# Needs root (chroot), mmdebstrap and Debian's mirror; skipped (77) without them.
# Environment: KESTRANE_BUILD_DIR, KESTRANE_SOURCE_DIR.
set -euo pipefail
build=$KESTRANE_BUILD_DIR
src=$KESTRANE_SOURCE_DIR
work=$build/container-test
root=$work/root

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making a Debian root needs root"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed"

cleanup() {
  local status=$?
  set +e
  if [ -n "${server_pid:-}" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
# A run that was killed may have left its root's /proc mounted: never remove through a mount.
if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
rm -rf "$work"
mkdir -p "$work/context"

(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
cp "$work"/cpack/kestrane_*.deb "$work/context/"
mmdebstrap --variant=apt --mode=root bookworm "$root" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -20 "$work/mmdebstrap.log" >&2; skip "no Debian 12 root could be made (no mirror?)"; }
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"

# The Containerfile as steps, one a line: INSTRUCTION<TAB>ARGUMENTS (continuations joined).
python3 - "$src/deploy/Containerfile" >"$work/steps" <<'PY'
import sys
logical, pending = [], ""
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if not pending and (not line.strip() or line.lstrip().startswith("#")):
        continue
    if line.endswith("\\"):
        pending += line[:-1] + " "
        continue
    logical.append(pending + line)
    pending = ""
for l in logical:
    word, _, rest = l.strip().partition(" ")
    print(word.upper() + "\t" + rest.strip())
PY

declare -A args=([PDF]=no)   # the values this test gives; other ARGs keep their defaults
user=0:0
entrypoint=() command=()
json_words() { python3 -c 'import json, sys; print("\n".join(json.loads(sys.argv[1])))' "$1"; }
while IFS=$'\t' read -r instruction rest; do
  case $instruction in
  FROM) [[ $rest == *debian:12* ]] || fail "not based on Debian 12: $rest" ;;
  ARG)
    name=${rest%%=*}
    [ -n "${args[$name]+set}" ] || args[$name]=${rest#*=}
    ;;
  COPY)
    read -r from to <<<"$rest"
    mkdir -p "$root$to"
    cp $work/context/$from "$root$to" || fail "COPY $rest"
    ;;
  RUN)
    env_args=()
    for name in "${!args[@]}"; do env_args+=("$name=${args[$name]}"); done
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${env_args[@]}" /bin/sh -c "$rest" \
      >>"$work/run.log" 2>&1 || { tail -30 "$work/run.log" >&2; fail "RUN failed"; }
    ;;
  USER) user=$rest ;;
  WORKDIR) mkdir -p "$root$rest" ;;
  ENTRYPOINT) mapfile -t entrypoint < <(json_words "$rest") ;;
  CMD) mapfile -t command < <(json_words "$rest") ;;
  EXPOSE) ;;
  *) fail "an instruction this test does not know: $instruction" ;;
  esac
done <"$work/steps"

# Runs a command in the image as its user, in its working folder.
in_image() {
  chroot --userspec="$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/var/lib/kestrane TMPDIR=/tmp "$@"
}

in_image kestrane --version | grep -q "kestrane library" || fail "kestrane --version in the image"
! in_image sh -c 'command -v soffice' >/dev/null || fail "LibreOffice is in the image without PDF"

# The installed example, without LibreOffice.
# Under lib/ or lib/TRIPLET/, as the build's GNUInstallDirs chose.
example=$(cd "$root" && find usr/lib -path '*/kestrane/examples/order_confirmation' -print -quit)
[ -n "$example" ] || fail "the example is not installed"
in_image "/$example" --out /tmp/order >"$work/example.log" 2>&1 || { cat "$work/example.log" >&2; fail "the example failed"; }
[ -s "$root/tmp/order/order-1001.docx" ] || fail "the example wrote no .docx"
[ ! -e "$root/tmp/order/order-1001.pdf" ] || fail "the example left an order-1001.pdf without LibreOffice"
grep -q "order-1001.pdf.*LibreOffice" "$work/example.log" || fail "the example did not say why: $(cat "$work/example.log")"

# A render to PDF names the user's file.
template=$(dirname "$example")/order-confirmation.docx
if in_image sh -c "cd /tmp && kestrane render /$template -o r.pdf" >"$work/render.log" 2>&1; then
  fail "a PDF without LibreOffice"
fi
grep -q "r.pdf" "$work/render.log" || fail "the error does not name r.pdf: $(cat "$work/render.log")"
! grep -q "/kestrane-\|kestrane_[0-9]" "$work/render.log" || fail "the error names a temporary file: $(cat "$work/render.log")"
[ ! -e "$root/tmp/r.pdf" ] || fail "a r.pdf was left"

# The image's own command, on a free port: no token file, no service.
serve=("${entrypoint[@]}" "${command[@]}")
for i in "${!serve[@]}"; do [[ ${serve[$i]} == 0.0.0.0:8080 ]] && serve[$i]=0.0.0.0:0; done
token_file=$(printf '%s\n' "${serve[@]}" | grep -A1 -x -- --token-file | tail -1)
[ -n "$token_file" ] || fail "the image's command takes no --token-file"
set +e
in_image "${serve[@]}" >"$work/serve.out" 2>"$work/serve.err"
status=$?
set -e
[ $status -eq 2 ] || fail "serve without its token file: exit $status, $(cat "$work/serve.err")"

mkdir -p "$root$(dirname "$token_file")"
echo "container-test-token" >"$root$token_file"
chown "root:${user#*:}" "$root$token_file"
chmod 0440 "$root$token_file"
# exec: chroot, env and the server are one process, so that $! is the server and the kill at the
# end stops it (a backgrounded function's $! is a subshell, whose kill leaves the server running).
(exec chroot --userspec="$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/var/lib/kestrane TMPDIR=/tmp \
  "${serve[@]}") >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/serve.out" ] && break; sleep 0.1; done
port=$(sed -n 's|.*http://.*:\([0-9]*\)$|\1|p' "$work/serve.out")
[ -n "$port" ] || fail "the image's server did not start: $(cat "$work/serve.err")"
python3 - "$port" <<'PY' || fail "the image's server answered wrongly"
import sys, urllib.request, urllib.error
base = f"http://127.0.0.1:{sys.argv[1]}"
def status(path, token=None):
    request = urllib.request.Request(base + path)
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        return urllib.request.urlopen(request, timeout=30).status
    except urllib.error.HTTPError as e:
        return e.code
got = [status("/health"), status("/templates"), status("/templates", "container-test-token")]
assert got == [200, 401, 200], got
PY
! grep -q "readable by every user" "$work/serve.err" || fail "the token file, mode 0440, was taken as open to all"
echo "the image's steps passed"
