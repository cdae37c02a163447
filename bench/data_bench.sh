#!/usr/bin/env bash
# Walking a 1,000,000-row, 6-column SQLite query through TDataSet against the sqlite3 tool writing
# the same query as CSV to /dev/null, in the same run. Prints both times, the ratio (target: at
# most 2) and the peak memory of the walk.
# Usage: bench/data_bench.sh [BUILD_DIR]   (configures BUILD_DIR with -DKESTRANE_BENCH=ON)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build-bench}
rows=${ROWS:-1000000}
bench_build "$build"
bench_work
db=$work/bench.db
sqlite3 "$db" <<SQL
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer VARCHAR(40), amount MONEY, placed DATE,
                     quantity INTEGER, note TEXT);
WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < $rows)
INSERT INTO orders SELECT n, 'Customer ' || (n % 977), round((n % 10000) * 1.25, 2),
  date('2020-01-01', '+' || (n % 1500) || ' days'), n % 50,
  CASE WHEN n % 7 = 0 THEN NULL ELSE 'note for order ' || n END FROM c;
SQL
query="SELECT id, customer, amount, placed, quantity, note FROM orders"
seconds() { local s=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $s" | bc -l; }
# Warm the page cache, then take the better of three runs for each side.
sqlite3 -csv "$db" "$query" >/dev/null
best() { local b=999; for _ in 1 2 3; do t=$(seconds "$@"); b=$(echo "if ($t < $b) $t else $b" | bc -l); done; echo "$b"; }
ref=$(best sqlite3 -csv "$db" "$query")
walk=$(best "$build/bench/data_bench" "$db" "$query")
text=$(best "$build/bench/data_bench" "$db" "$query" --text)
/usr/bin/time -v "$build/bench/data_bench" "$db" "$query" 2>"$work/time.txt"
peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
printf 'sqlite3 -csv to /dev/null: %.3f s\n' "$ref"
printf 'TDataSet walk (Value):     %.3f s  ratio %.2f\n' "$walk" "$(echo "$walk / $ref" | bc -l)"
printf 'TDataSet walk (AsString):  %.3f s  ratio %.2f\n' "$text" "$(echo "$text / $ref" | bc -l)"
printf 'peak memory of the walk:   %d MiB\n' $((peak / 1024))
