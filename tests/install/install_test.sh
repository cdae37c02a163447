#!/usr/bin/env bash
# Checks of Kestrane as users get it, run by ctest (install_tests.cmake) in the build folder.
#   prefix             installs the build into a fresh prefix and checks what lands where
#   headers            compiles each public header on its own, warnings as errors, with nothing
#                      on the include path but the prefix
#   docs               man pages render; bash completion offers subcommands and their options
#   example_cmake      builds the installed example with find_package in a folder of its own
#   example_pkgconfig  builds it with pkg-config; both run it and read the reports back
#   static             links a small program with the static library through the CMake package
#   python             imports the Python module from where it was installed, with Debian's python3
#                      and nothing else on its path, and renders the example's template
# Environment: KESTRANE_BUILD_DIR, KESTRANE_INSTALL_ROOT, CXX, CONSUMER_FLAGS, CCACHE.
set -euo pipefail
check=$1
build=$KESTRANE_BUILD_DIR
root=$KESTRANE_INSTALL_ROOT
prefix=$root/prefix
cxx=${CXX:-c++}
flags=(${CONSUMER_FLAGS:-})

fail() { echo "FAIL: $*" >&2; exit 1; }
# The library folder GNUInstallDirs chose (lib, lib64, lib/<triplet>).
libdir() { dirname "$(find "$prefix" -name 'libkestrane.so' -print -quit)"; }

contains() {  # FILE TEXT...
  local file=$1; shift
  for text in "$@"; do grep -qF -- "$text" "$file" || fail "$file lacks \"$text\""; done
}

# Runs the example built at $1 and reads both reports back.
run_example() {
  local program=$1 out=$2
  rm -rf "$out"
  "$program" --out "$out" >"$out.log" 2>&1 || { cat "$out.log" >&2; fail "the example failed"; }
  [ -s "$out/order-1001.docx" ] || fail "no .docx report"
  head -c 5 "$out/order-1001.pdf" | grep -q '%PDF-' || fail "the PDF report is not a PDF"
  "$prefix/bin/kestrane" text "$out/order-1001.docx" >"$out/report.txt"
  # Parameters, the OnTag handler's answer computed from the items dataset, and the order's
  # field tags.
  contains "$out/report.txt" "Kestrane Hardware Ltd." "4 Foundry Lane, Sheffield S1 2AB" \
    "within 3 working days" "We confirm 3 items:" \
    "Ada Lovelace" "12 St James's Square" "London SW1Y 4JH" "Order confirmation 1001" \
    "Ordered on 2026-03-02," "134.80"
  # The order's lines fill the items table, one row each, and no other order's lines.
  contains "$out/report.txt" "KB-220" "Brass gear wheel, 40 teeth" "KB-310" \
    "Punched card stock, box of 500" "KB-007" "Difference engine manual"
  ! grep -q "Orrery" "$out/report.txt" || fail "another order's line is in the table"
  # Field tags never reach the OnTag handler, which names what it is asked about.
  ! grep -q "unresolved tag: ORDER\." "$out.log" || fail "field tags left to OnTag: $(cat "$out.log")"
  if command -v pdftotext >/dev/null; then
    pdftotext "$out/order-1001.pdf" "$out/pdf.txt"
    contains "$out/pdf.txt" "Kestrane Hardware Ltd." "3 items"
  fi
}

case $check in
prefix)
  rm -rf "$root"
  mkdir -p "$root"
  cmake --install "$build" --prefix "$prefix" >"$root/install.log"
  lib=$(libdir)
  [ -n "$lib" ] || fail "no libkestrane.so installed"
  [ -f "$lib/libkestrane.a" ] || fail "no static library"
  soname=$(objdump -p "$lib/libkestrane.so" | awk '$1 == "SONAME" {print $2}')
  [ "$soname" = "$(readlink "$lib/libkestrane.so")" ] || fail "libkestrane.so points to $(readlink "$lib/libkestrane.so"), SONAME is $soname"
  [[ $soname == libkestrane.so.* ]] || fail "SONAME $soname"
  [ -x "$prefix/bin/kestrane" ] || fail "no kestrane command"
  "$prefix/bin/kestrane" --version | grep -q "kestrane library" || fail "kestrane --version"
  for f in include/kestrane/core/kestrane.h include/kestrane/build_version.h \
    share/bash-completion/completions/kestrane; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
  done
  [ -z "$(find "$prefix/include" -type f ! -name '*.h')" ] || fail "non-headers under include/"
  [ -f "$lib/cmake/Kestrane/KestraneConfig.cmake" ] || fail "no CMake package"
  contains "$lib/pkgconfig/kestrane.pc" "prefix=$prefix"
  [ -x "$lib/kestrane/examples/order_confirmation" ] || fail "the example's program is not installed"
  # The demo's folder, without the sources of its files, and the installed command finds it.
  demo=$prefix/share/kestrane/demo
  for f in test.docx test.DBF logo.png web/index.html; do [ -f "$demo/$f" ] || fail "demo/$f not installed"; done
  [ ! -e "$demo/source" ] || fail "the demo's sources are installed"
  "$prefix/bin/kestrane" demo --port 0 >"$root/demo.out" 2>"$root/demo.err" &
  demo_pid=$!
  for _ in $(seq 100); do [ -s "$root/demo.out" ] && break; sleep 0.1; done
  url=$(head -1 "$root/demo.out")
  state=$(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1] + "api/state").read().decode())' "$url" || true)
  kill "$demo_pid"; wait "$demo_pid" || true
  [[ $state == *"\"template\":\"$demo/test.docx\""* ]] || fail "kestrane demo at $url: $state $(cat "$root/demo.err")"
  ;;

headers)
  # -nostdinc++ is not wanted: the standard library is the consumer's; only the system's other
  # headers and the prefix are visible, none of the implementation's.
  cd "$prefix/include"
  status=0
  while IFS= read -r header; do
    if ! echo "#include <$header>" | "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic \
      -Werror -I"$prefix/include" -x c++ - 2>"$root/header.log"; then
      echo "--- $header" >&2
      cat "$root/header.log" >&2
      status=1
    fi
  done < <(find kestrane -name '*.h' | sort)
  [ $status -eq 0 ] || fail "public headers that do not compile on their own"
  ;;

docs)
  man1=$prefix/share/man/man1
  subcommands=$("$prefix/bin/kestrane" --help | awk '/^Subcommands:/{on=1; next} on && /^  [^ ]/{print $1}')
  [ -n "$subcommands" ] || fail "kestrane --help lists no subcommands"
  for sub in "" $subcommands; do
    page=kestrane${sub:+-$sub}
    [ -f "$man1/$page.1" ] || fail "no man page $page.1"
    # Every option of the help is on the page.
    MANWIDTH=200 man -l "$man1/$page.1" 2>/dev/null | col -b >"$root/$page.txt"
    for option in $("$prefix/bin/kestrane" $sub --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
      contains "$root/$page.txt" "$option"
    done
  done
  contains "$root/kestrane-render.txt" "fill a template and save the report"

  complete_words() {  # WORDS... (the last one is being completed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kestrane; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$prefix/share/bash-completion/completions/kestrane" "$@"
  }
  [ "$(complete_words kestrane ren)" = "render" ] || fail "completion of a subcommand"
  complete_words kestrane render --hea | grep -qx -- --header-footer || fail "completion of a render option"
  complete_words kestrane --ver | grep -qx -- --version || fail "completion of a command option"
  [ -z "$(complete_words kestrane render tem)" ] || fail "a file argument completed as a word"
  ;;

example_cmake)
  dir=$root/example-cmake
  rm -rf "$dir"
  launcher=()
  [ -n "${CCACHE:-}" ] && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CCACHE")
  cmake -S "$prefix/share/doc/kestrane/examples/order" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]}" "${launcher[@]}" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$dir.log"
  cmake --build "$dir/build" >>"$dir.log" || { cat "$dir.log" >&2; fail "the example did not build"; }
  # Only the prefix's headers on the compile line: nothing of the libraries beneath Kestrane.
  grep -q -- "-isystem $prefix/include\|-I$prefix/include" "$dir/build/compile_commands.json" ||
    fail "the prefix's include folder is not on the compile line"
  ! grep -qiE -- '-I[^ ]*(icu|pugixml|postgresql|minizip)' "$dir/build/compile_commands.json" ||
    fail "implementation include folders on the compile line"
  run_example "$dir/build/order_confirmation" "$dir/out"
  ;;

example_pkgconfig)
  dir=$root/example-pkgconfig
  rm -rf "$dir"
  mkdir -p "$dir"
  export PKG_CONFIG_PATH=$(libdir)/pkgconfig
  cflags=$(echo $(pkg-config --cflags kestrane))
  [ "$cflags" = "-I$prefix/include" ] || fail "pkg-config --cflags gives: $cflags"
  src=$prefix/share/doc/kestrane/examples/order
  "$cxx" -std=c++20 "${flags[@]}" $cflags -o "$dir/order_confirmation" "$src/order_confirmation.cpp" \
    $(pkg-config --libs kestrane) -Wl,-rpath,"$(pkg-config --variable=libdir kestrane)"
  cp "$src/order-confirmation.docx" "$dir/"
  run_example "$dir/order_confirmation" "$dir/out"
  ;;

static)
  # The static library through the CMake package: it brings the libraries beneath it to the link.
  dir=$root/static
  rm -rf "$dir"
  mkdir -p "$dir"
  cat >"$dir/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(static_user LANGUAGES CXX)
find_package(Kestrane REQUIRED COMPONENTS static)
add_executable(static_user main.cpp)
target_link_libraries(static_user PRIVATE Kestrane::kestrane_static)
CMAKE
  cat >"$dir/main.cpp" <<'CPP'
#include <kestrane/core/kestrane.h>
#include <iostream>
int main() { std::cout << kestrane::TKestrane().Version() << "\n"; }
CPP
  cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="${flags[*]}" >"$dir.log"
  cmake --build "$dir/build" >>"$dir.log" || { cat "$dir.log" >&2; fail "the static user did not build"; }
  ! objdump -p "$dir/build/static_user" | grep -q 'NEEDED.*libkestrane' || fail "linked with the shared library"
  [ "$("$dir/build/static_user")" = "TKestrane 2.0" ] || fail "the static user did not run"
  ;;

python)
  site=$prefix/${KESTRANE_PYTHON_DIR:-lib/python3/dist-packages}
  ls "$site"/kestrane.cpython-*.so >/dev/null 2>&1 || fail "no Python module in $site"
  [ -f "$site/kestrane.pyi" ] || fail "no kestrane.pyi beside the module"
  cd "$root"
  env -i PATH=/usr/bin:/bin PYTHONPATH="$site" /usr/bin/python3 -c '
import sys, kestrane
assert kestrane.__file__.startswith(sys.argv[1]), kestrane.__file__
doc = kestrane.Engine().render(sys.argv[2], params={"SHOP": "Kestrane Hardware Ltd."})
assert doc.bytes().startswith(b"PK")
assert "Kestrane Hardware Ltd." in doc.bytes("txt").decode()
' "$site" "$(libdir)/kestrane/examples/order-confirmation.docx" || fail "the installed module did not render"
  ;;

*) fail "unknown check $check" ;;
esac
