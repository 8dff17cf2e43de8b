#!/bin/bash
# Builds the module and the tools for Linux and, with MinGW-w64, for 32-bit
# and 64-bit Windows, and checks the DLLs' export and import tables. Then runs
# the catalogue, the grid texts and the calls of each data set (examples/, and
# gridbytes/ beside this script) through the Linux build and through both
# Windows builds under Wine, from the files as they are and from a copy with
# CR LF line ends: every run must give the same bits as the Linux run of the
# files as they are.
#
# Needs cmake, g++, g++-mingw-w64-i686, g++-mingw-w64-x86-64 and Wine with
# 32-bit support (.ci/windows.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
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
xfree 4
"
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
for target in tesk_numeric tesk_spline tesk_scattered tesk_monotone tesk_grid tesk_store teskdclib-nf; do
  if grep -q -- '-msse2 -mfpmath=sse' "$work/win32/src/CMakeFiles/$target.dir/flags.make"; then
    pass
  else
    fail "win32: $target is not compiled with -msse2 -mfpmath=sse"
  fi
done

check_binaries() {  # variant, objdump
  local variant=$1 objdump=$2 dir=$work/$1
  local dll=$dir/src/teskdclib-nf.dll
  echo "== $variant: export and import tables"
  local table names expected
  table=$("$objdump" -p "$dll")
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$table" | sort)
  expected=$(awk 'NF {print $1}' <<<"$exports" | sort)
  if [ "$names" = "$expected" ]; then
    pass
  else
    fail "$variant: the exports differ from the thirteen names (< expected, > found):"
    diff <(echo "$expected") <(echo "$names") || true
  fi

  if [ "$variant" = win32 ]; then
    # The first return of each export must remove its arguments.
    local base name bytes index rva address ret want
    base=$((0x$(awk '$1 == "ImageBase" {print $2}' <<<"$table")))
    while read -r name bytes; do
      [ -n "$name" ] || continue
      index=$(sed -n "/^\[Ordinal\/Name Pointer\] Table/,/^\$/s/^\s*\[ *\([0-9]*\)\] $name\$/\1/p" <<<"$table")
      [ -n "$index" ] || continue  # missing: reported above
      rva=$(sed -n "s/^\s*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA\$/\1/p" <<<"$table")
      address=$((base + 0x$rva))
      ret=$("$objdump" -d --no-show-raw-insn --start-address=$address \
              --stop-address=$((address + 0x10000)) "$dll" |
            grep -m1 -E '\sret' | sed 's/.*\sret\s*//' || true)
      want=\$$(printf '0x%x' "$bytes")
      if [ "$ret" = "$want" ]; then
        pass
      else
        fail "win32: $name returns with 'ret $ret', not 'ret $want' (stdcall)"
      fi
    done <<<"$exports"
  fi

  local binary dll_name
  for binary in "$dll" "$dir/tools/teskhost.exe" "$dir/tools/teskgrid.exe"; do
    # Release builds are stripped: no debug sections.
    if "$objdump" -h "$binary" | grep -q '\.debug'; then
      fail "$variant: $(basename "$binary") carries debug sections"
    else
      pass
    fi
    for dll_name in $("$objdump" -p "$binary" | awk '/DLL Name:/ {print $3}'); do
      if [[ " $allowed_imports " == *" ${dll_name,,} "* ]]; then
        pass
      else
        fail "$variant: $(basename "$binary") needs $dll_name, which is not part of Windows"
      fi
    done
  done
}

check_binaries win32 i686-w64-mingw32-objdump
check_binaries win64 x86_64-w64-mingw32-objdump

run() {  # variant, directory, output file, tool, arguments...: runs the tool there
  local variant=$1 dir=$2 out=$3 tool=$4
  shift 4
  local -a command=("$work/$variant/tools/$tool")
  [ "$variant" = linux ] || command=(wine "${command[0]}.exe")
  local status=0
  (cd "$dir" && "${command[@]}" "$@") </dev/null >"$out.raw" 2>"$out.err" || status=$?
  # Text-mode output on Windows ends lines with CR LF.
  tr -d '\r' <"$out.raw" >"$out"
  if [ $status -eq 0 ]; then
    pass
  else
    fail "$variant in $(basename "$dir"): $tool $* ended with status $status"
  fi
  cat "$out.err"
}

module() {  # variant: the module file
  if [ "$1" = linux ]; then
    echo "$work/linux/src/libteskdclib-nf.so"
  else
    echo "$work/$1/src/teskdclib-nf.dll"
  fi
}

compare() {  # label, reference file, output file
  if cmp -s "$2" "$3"; then
    pass
  else
    fail "$1 differs from linux (< linux, > $1):"
    diff "$2" "$3" || true
  fi
}

wine wineboot --init </dev/null >/dev/null 2>&1 || true

echo "== catalogue"
catalog() { run "$1" "$work" "$work/catalog.$1" teskhost --module "$(module "$1")" catalog; }
catalog linux
for variant in win32 win64; do
  catalog $variant
  compare "$variant catalogue" "$work/catalog.linux" "$work/catalog.$variant"
done

# Each data set has a parameter file, a data file and calls.txt. The grid
# file of gridbytes holds bytes that text mode would change or stop at.
sets="examples gridbytes"
cp -r "$root/examples" "$work/examples"
cp -r "$root/tests/windows/gridbytes" "$work/gridbytes"
run linux "$work/gridbytes" "$work/gridbytes.log" teskgrid write gridbytes.txt gridbytes.bin
for bytes in '0d 0a' '0a' '1a' '0d'; do
  if od -An -tx1 -v "$work/gridbytes/gridbytes.bin" | tr -d '\n' | grep -q " $bytes "; then
    pass
  else
    fail "gridbytes.bin holds no bytes $bytes"
  fi
done

# A copy of each with every text file (no NUL byte) in CR LF line ends.
for set in $sets; do
  cp -r "$work/$set" "$work/$set-crlf"
  for file in "$work/$set-crlf"/*; do
    [ -f "$file" ] || continue
    if [ "$(tr -d '\000' <"$file" | wc -c)" = "$(wc -c <"$file")" ]; then
      sed -i -e 's/\r$//' -e 's/$/\r/' "$file"
    fi
  done
done

evaluate() {  # variant, data set, output file
  run "$1" "$work/$2" "$3" teskhost --module "$(module "$1")" eval --hex --dir . --file calls.txt
}

for set in $sets; do
  dir=$work/$set

  # Grid files are binary: a Windows build must write and read the same bytes.
  echo "== $set: grid texts"
  for text in "$dir"/*.txt; do
    grep -q -E '^\s*dimension\b' "$text" || continue
    name=$(basename "$text" .txt)
    ref=$work/$set.$name
    run linux "$dir" "$ref.log" teskgrid write "$name.txt" "$ref.bin"
    run linux "$dir" "$ref.print" teskgrid print "$ref.bin"
    for variant in win32 win64; do
      for source in "$set" "$set-crlf"; do
        out=$work/$source.$name.$variant
        run $variant "$work/$source" "$out.log" teskgrid write "$name.txt" "$out.bin"
        if cmp -s "$ref.bin" "$out.bin"; then
          pass
        else
          fail "$variant: teskgrid write $source/$name.txt: $(cmp "$ref.bin" "$out.bin" 2>&1 | sed "s|$work/||g")"
        fi
      done
      run $variant "$dir" "$ref.print.$variant" teskgrid print "$ref.bin"
      compare "$variant teskgrid print $name" "$ref.print" "$ref.print.$variant"
    done
  done

  echo "== $set: calls"
  ref=$work/$set.eval
  evaluate linux "$set" "$ref"

  # Every call prints its line, and every function that the parameter file
  # declares is called at least once and answers.
  count=$(grep -c -v -E '^\s*(\*|$)' "$dir/calls.txt" || true)
  printed=$(grep -c ': return ' "$ref" || true)
  if [ "$count" -gt 0 ] && [ "$printed" = "$count" ]; then
    pass
  else
    fail "$set: linux printed $printed result lines for $count calls"
  fi
  for number in $(sed -n '2,7p' "$dir/\$teskfun.par"); do
    if grep -q -E "[(,] *$number *\): return 0," "$ref"; then
      pass
    else
      fail "$set: no call of function $number answers"
    fi
  done

  # check (its child process included) and sample give the same text.
  echo "== $set: check and sample"
  first=$(sed -n '2,7p' "$dir/\$teskfun.par" | tr ' ' '\n' | grep -m1 .)
  for variant in linux win32 win64; do
    run $variant "$dir" "$ref.check.$variant" teskhost --module "$(module $variant)" check --json
    run $variant "$dir" "$ref.sample.$variant" teskhost --module "$(module $variant)" \
      sample "$first" --points 5 --margin 0.1 --hex
    if [ $variant != linux ]; then
      compare "$variant check" "$ref.check.linux" "$ref.check.$variant"
      compare "$variant sample" "$ref.sample.linux" "$ref.sample.$variant"
    fi
  done

  evaluate linux "$set-crlf" "$ref.linux-crlf"
  compare "linux with CR LF files" "$ref" "$ref.linux-crlf"
  for variant in win32 win64; do
    evaluate $variant "$set" "$ref.$variant"
    compare "$variant" "$ref" "$ref.$variant"
    # The library's lines end with one CR LF, whatever mode stdout is in.
    if grep -q $'\r\r' "$ref.$variant.raw"; then
      fail "$variant: a line of $set ends with CR CR LF"
    else
      pass
    fi
    evaluate $variant "$set-crlf" "$ref.$variant-crlf"
    compare "$variant with CR LF files" "$ref" "$ref.$variant-crlf"
  done
done

echo "windows: $passed passed, $failed failed"
[ $failed -eq 0 ]
