#!/usr/bin/env bash
# A letter merged to one document (`kestrane render --merge P`: Word's MERGEFIELD fields, a section
# per record) against the same letter made with a repeated block that begins a section (field
# tags), through the whole `kestrane render` process at two sizes 10x apart, pinned to one CPU.
# Prints seconds, milliseconds per record (wall and CPU), the merge's time over the block's and
# the peak memory of each run (/usr/bin/time -v).
# Usage: bench/merge_bench.sh [BUILD_DIR]   (SMALL=500 LARGE=5000 CPU=1 by default;
# KESTRANE_CLI=path runs that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
small=${SMALL:-500}
large=${LARGE:-5000}
cpu_no=${CPU:-1}

/usr/bin/python3 - "$work" "$small" "$large" <<'PY'
import sqlite3, sys, zipfile
work = sys.argv[1]
for n in map(int, sys.argv[2:]):
    db = sqlite3.connect(f"{work}/people-{n}.db")
    db.execute("CREATE TABLE people (id INTEGER, name TEXT, city TEXT, born TEXT)")
    db.executemany("INSERT INTO people VALUES (?, ?, ?, ?)",
                   [(i, f"Person {i}", f"City {i % 97}", f"19{i % 100:02d}-01-01") for i in range(n)])
    db.commit()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def run(inner, bold=False):
    rpr = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f"<w:r>{rpr}{inner}</w:r>"
def t(text, bold=False):
    return run(f'<w:t xml:space="preserve">{text}</w:t>', bold)
def merge(name, bold=False):
    return (run('<w:fldChar w:fldCharType="begin"/>', bold) +
            run(f'<w:instrText xml:space="preserve"> MERGEFIELD {name} </w:instrText>', bold) +
            run('<w:fldChar w:fldCharType="separate"/>', bold) + t(f"«{name}»", bold) +
            run('<w:fldChar w:fldCharType="end"/>', bold))
def p(*runs, ppr=""):
    return f"<w:p>{ppr}{''.join(runs)}</w:p>"
tag = lambda name: f"&lt;#P.{name.upper()}&gt;"
letter = lambda f: (p(t("Dear "), f("name", True), t(",")) +
                    p(t("we have you at "), f("city"), t(", born "), f("born"), t(", as number "), f("id"), t(".")) +
                    p(t("Yours sincerely")))
bodies = {
    "merge": letter(merge),
    "block": p(t("&lt;#REPEAT:P&gt;"), ppr="<w:pPr><w:sectPr/></w:pPr>") +
             letter(lambda name, bold=False: t(tag(name), bold)) + p(t("&lt;#/REPEAT:P&gt;")),
}
for kind, body in bodies.items():
    with zipfile.ZipFile(f"{work}/{kind}.docx", "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {W}><w:body>{body}<w:sectPr/></w:body></w:document>')
PY

num() { awk '/Elapsed \(wall clock\)/ { n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s }' "$1"; }
mem() { awk '/Maximum resident/ { printf "%.0f", $NF / 1024 }' "$1"; }
cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
declare -A t m c
for kind in merge block; do
  for n in "$small" "$large"; do
    extra=()
    [ "$kind" = merge ] && extra=(--merge P)
    /usr/bin/time -v -o "$work/time-$kind-$n" taskset -c "$cpu_no" "$cli" render "$work/$kind.docx" \
      -o "$work/out-$kind-$n.docx" --force "${extra[@]}" \
      -d "P=sqlite:$work/people-$n.db#SELECT id, name, city, born FROM people ORDER BY id" >/dev/null
    t[$kind-$n]=$(num "$work/time-$kind-$n")
    m[$kind-$n]=$(mem "$work/time-$kind-$n")
    c[$kind-$n]=$(cpu "$work/time-$kind-$n")
  done
done
per() { echo "scale=3; $1 * 1000 / $2" | bc -l; }
printf '%-40s %10s %10s\n' "letter, whole render" "$small" "$large"
for kind in merge block; do
  printf '%-40s %10s %10s\n' "$kind: seconds" "${t[$kind-$small]}" "${t[$kind-$large]}"
  printf '%-40s %10s %10s\n' "$kind: ms per record" "$(per "${t[$kind-$small]}" "$small")" "$(per "${t[$kind-$large]}" "$large")"
  printf '%-40s %10s %10s\n' "$kind: CPU ms per record" "$(per "${c[$kind-$small]}" "$small")" "$(per "${c[$kind-$large]}" "$large")"
  printf '%-40s %10s %10s\n' "$kind: peak memory, MiB" "${m[$kind-$small]}" "${m[$kind-$large]}"
done
printf '%-40s %10s %10s\n' "merge / block, CPU" \
  "$(echo "scale=2; ${c[merge-$small]} / ${c[block-$small]}" | bc -l)" "$(echo "scale=2; ${c[merge-$large]} / ${c[block-$large]}" | bc -l)"
