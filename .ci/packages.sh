#!/usr/bin/env bash
# Installs the Debian packages of the named sets that are missing; does nothing
# when every one is there, so it needs root (or sudo) only on a fresh machine.
#   bash .ci/packages.sh tests [bench] [fuzz] [windows] [avx512]
set -euo pipefail

packages=()
for set in "$@"; do
  case $set in
    tests) packages+=(cmake make g++ libgtest-dev libgmock-dev python3 python3-numpy python3-matplotlib
                      python3-pytest chromium pkg-config coinor-libipopt-dev) ;;
    bench) packages+=(libbenchmark-dev libgsl-dev python3-scipy) ;;
    # clang 14's fuzzer and sanitizer runtimes; clang builds against GCC's C++ library.
    fuzz) packages+=(cmake make clang libclang-rt-14-dev libstdc++-12-dev) ;;
    windows) packages+=(cmake make g++ g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64) ;;
    # The emulator and what boots it; bochs-term is the smallest of the displays bochs requires.
    avx512) packages+=(bochs bochs-term bochsbios vgabios busybox-static isolinux syslinux-common xorriso) ;;
    *) echo "packages.sh: unknown set '$set' (tests, bench, fuzz, windows, avx512)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "packages.sh: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
for p in "${missing[@]}"; do
  if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
done
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
