#!/bin/bash
# Builds the module for Linux and, with MinGW-w64, for 32-bit and 64-bit
# Windows; checks the DLLs' export and import tables; runs the example calls
# through the Linux module and through both DLLs under Wine, from the examples
# as they are and from a copy with CR LF line ends. Every run must print the
# same bits as the Linux run of the examples as they are.
#
# Needs cmake, g++, g++-mingw-w64-i686, g++-mingw-w64-x86-64 and Wine with
# 32-bit support (.ci/windows.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
examples=$root/examples
calls=calls.txt
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# name and bytes of arguments (the 32-bit stdcall export removes them itself)
exports="
funstat 36
libinit 12
pchx 36
pchxyg 36
pcswxyzg 36
pcsx 36
pcsxyg 36
pcsxys 36
pcsxyzg 36
pcsyzg 36
querylibrary 16
xcreate 4
xfree 4"
# Windows' own DLLs; a MinGW runtime DLL would have to ship with the module.
allowed_imports="kernel32.dll msvcrt.dll"

build() {  # build dir, cmake arguments...
  local dir=$1
  shift
  echo "== build $(basename "$dir")"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
        >"$dir.log" 2>&1 ||
     ! cmake --build "$dir" -j"$(nproc)" >>"$dir.log" 2>&1; then
    cat "$dir.log"
    echo "FAIL: build $(basename "$dir")"
    exit 1
  fi
}

build "$work/linux"
build "$work/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
build "$work/win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

# 32-bit x86 computes in SSE2, as 64-bit does, not in x87's extended precision.
for target in teskcore teskdclib-nf; do
  grep -q -- '-msse2 -mfpmath=sse' "$work/win32/src/CMakeFiles/$target.dir/flags.make" ||
    fail "win32: $target is not compiled with -msse2 -mfpmath=sse"
done

check_binaries() {  # variant, objdump
  local variant=$1 objdump=$2 dir=$work/$1
  local dll=$dir/src/teskdclib-nf.dll
  echo "== $variant: export and import tables"
  local table
  table=$("$objdump" -p "$dll")

  local names expected
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$table" | sort)
  expected=$(awk 'NF {print $1}' <<<"$exports" | sort)
  if [ "$names" != "$expected" ]; then
    fail "$variant: the exports differ from the thirteen names (< expected, > found):"
    diff <(echo "$expected") <(echo "$names") || true
  fi

  if [ "$variant" = win32 ]; then
    # The first return of each export must remove its arguments.
    local base name bytes index rva address ret
    base=$((0x$(awk '$1 == "ImageBase" {print $2}' <<<"$table")))
    while read -r name bytes; do
      [ -n "$name" ] || continue
      index=$(sed -n "/^\[Ordinal\/Name Pointer\] Table/,/^\$/s/^\s*\[ *\([0-9]*\)\] $name\$/\1/p" <<<"$table")
      [ -n "$index" ] || continue
      rva=$(sed -n "s/^\s*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA\$/\1/p" <<<"$table")
      address=$((base + 0x$rva))
      ret=$("$objdump" -d --no-show-raw-insn --start-address=$address \
              --stop-address=$((address + 0x10000)) "$dll" |
            grep -m1 -E '\sret' | sed 's/.*\sret\s*//' || true)
      [ "$ret" = "\$$(printf '0x%x' "$bytes")" ] ||
        fail "win32: $name returns with 'ret $ret', expected 'ret \$$(printf '0x%x' "$bytes")' (stdcall)"
    done <<<"$exports"
  fi

  local binary dll_name
  for binary in "$dll" "$dir/tools/teskhost.exe" "$dir/tools/teskgrid.exe"; do
    for dll_name in $("$objdump" -p "$binary" | awk '/DLL Name:/ {print $3}'); do
      [[ " $allowed_imports " == *" ${dll_name,,} "* ]] ||
        fail "$variant: $(basename "$binary") needs $dll_name, which is not part of Windows"
    done
  done
}

check_binaries win32 i686-w64-mingw32-objdump
check_binaries win64 x86_64-w64-mingw32-objdump

# The examples with every text file (no NUL byte) in CR LF line ends.
crlf=$work/examples-crlf
cp -r "$examples" "$crlf"
for file in "$crlf"/*; do
  [ -f "$file" ] || continue
  if [ "$(tr -d '\000' <"$file" | wc -c)" = "$(wc -c <"$file")" ]; then
    sed -i -e 's/\r$//' -e 's/$/\r/' "$file"
  fi
done

run() {  # variant, examples dir, output file, teskhost arguments...
  local variant=$1 dir=$2 out=$3
  shift 3
  local host=$work/$variant/tools/teskhost module=$work/$variant/src/teskdclib-nf.dll
  local -a launch=()
  if [ "$variant" = linux ]; then
    module=$work/linux/src/libteskdclib-nf.so
  else
    host=$host.exe
    launch=(wine)
  fi
  local status=0
  (cd "$dir" && "${launch[@]}" "$host" --module "$module" "$@") \
    </dev/null >"$out.raw" 2>"$out.err" || status=$?
  # Text-mode output on Windows ends lines with CR LF.
  tr -d '\r' <"$out.raw" >"$out"
  [ $status -eq 0 ] || fail "$variant in $(basename "$dir"): teskhost $* ended with status $status"
  cat "$out.err"
}

compare() {  # label, reference file, output file
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs from linux (< linux, > $1):"
    diff "$2" "$3" || true
  fi
}

wine wineboot --init </dev/null >/dev/null 2>&1 || true

echo "== catalogue"
run linux "$examples" "$work/catalog.linux" catalog
[ -s "$work/catalog.linux" ] || fail "linux: the catalogue is empty"
for variant in win32 win64; do
  run $variant "$examples" "$work/catalog.$variant" catalog
  compare "$variant catalogue" "$work/catalog.linux" "$work/catalog.$variant"
done

echo "== calls of $(basename "$examples")/$calls"
evaluate() { run "$1" "$2" "$3" eval --hex --dir . --file "$calls"; }
evaluate linux "$examples" "$work/eval.linux"

# Every call prints its line, and every function that the parameter file
# declares is called at least once and answers.
count=$(grep -c -v -E '^\s*(\*|$)' "$examples/$calls" || true)
printed=$(grep -c ': return ' "$work/eval.linux" || true)
[ "$count" -gt 0 ] && [ "$printed" = "$count" ] ||
  fail "linux: $printed result lines for $count calls"
for number in $(sed -n '2,7p' "$examples/\$teskfun.par"); do
  grep -q -E "[(,] *$number *\): return 0," "$work/eval.linux" ||
    fail "no call of function $number answers in $calls"
done

evaluate linux "$crlf" "$work/eval.linux-crlf"
compare "linux with CR LF files" "$work/eval.linux" "$work/eval.linux-crlf"
for variant in win32 win64; do
  evaluate $variant "$examples" "$work/eval.$variant"
  compare "$variant" "$work/eval.linux" "$work/eval.$variant"
  evaluate $variant "$crlf" "$work/eval.$variant-crlf"
  compare "$variant with CR LF files" "$work/eval.linux" "$work/eval.$variant-crlf"
done

if [ $failures -ne 0 ]; then
  echo "windows: $failures failures"
  exit 1
fi
echo "windows: Linux, win32 and win64 agree on $printed calls and the catalogue"
