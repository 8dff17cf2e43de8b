#!/usr/bin/env bash
# CI: the bit-identity tests of the AVX-512 forms on an emulated processor
# that has AVX-512 (Bochs' Skylake-X), as this machine has none. A Debian
# kernel boots from a CD image whose initramfs runs the statically linked
# fast-form test and powers off; the result is read off the serial port.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/packages.sh tests avx512

fail() { echo "avx512.sh: $*" >&2; exit 1; }
build=build-avx512
guest=$build/guest
filter='*Avx512'

# Bochs runs some 150 times slower than this machine: 2,000 points per form
# (the count of the sanitizer run) keep the run within a few minutes.
cmake -S . -B $build -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_CXX_FLAGS=-DTESK_POINT_COUNT=2000
cmake --build $build -j"$(nproc)" --target fastform_test
cases=$($build/tests/fastform_test --gtest_filter="$filter" --gtest_list_tests | grep -c '^  ')

rm -rf $guest
mkdir -p $guest/root/bin $guest/root/dev $guest/root/proc $guest/cd/isolinux

# The kernel of Debian's current image package, taken out without installing it.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -q
kernel=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: //p' | head -n 1)
(cd $guest && apt-get download -q "$kernel")
dpkg-deb --fsys-tarfile $guest/"$kernel"_*.deb | tar -xO --wildcards './boot/vmlinuz-*' \
  > $guest/cd/vmlinuz

# Nothing else holds the serial port open, so closing it waits until all the
# output has left, before the power goes off.
cp /bin/busybox $guest/root/bin/
cp $build/tests/fastform_test $guest/root/
cat > $guest/root/init <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
exec </dev/null >/dev/null 2>&1
{
  grep -m 1 '^flags' /proc/cpuinfo
  /fastform_test --gtest_color=no --gtest_filter='$filter'
  echo "exit status \$?"
} >/dev/ttyS0 2>&1
poweroff -f
EOF
chmod +x $guest/root/init
(cd $guest/root && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 > $guest/cd/initrd.gz

# Bochs 2.7 reports the compacted XSAVE layout's size wrongly, and Linux then
# turns XSAVE off, and with it AVX and AVX-512; without XSAVEC (cpuid bit 321)
# and XSAVES (323) it takes the standard layout.
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 $guest/cd/isolinux/
cat > $guest/cd/isolinux/isolinux.cfg <<EOF
default tesk
label tesk
  kernel /vmlinuz
  append initrd=/initrd.gz console=ttyS0,115200 quiet clearcpuid=321,323
EOF
xorriso -as mkisofs -quiet -o $guest/guest.iso -b isolinux/isolinux.bin -c isolinux/boot.cat \
  -no-emul-boot -boot-load-size 4 -boot-info-table $guest/cd

# The later models (Cannon Lake on) have protection keys, whose state Bochs
# gives no size; on Tiger Lake this kernel warns of it and hangs while
# booting. Debian's Bochs has no 'nogui' display; the VNC one (on port 5900
# while Bochs runs) waits for no viewer. A power-off ends Bochs with a
# "panic" and status 1, so its status says nothing.
cat > $guest/bochsrc <<EOF
megs: 512
cpu: model=corei7_skylake_x
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=guest.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=serial.txt
display_library: rfb, options="timeout=0"
speaker: enabled=0
sound: driver=dummy
log: bochs.log
EOF
# Debian's Bochs starts in its debugger.
echo continue > $guest/debugger.rc

started=$SECONDS
status=0
(cd $guest && timeout 900 bochs -q -f bochsrc -rc debugger.rc </dev/null >bochs.out 2>&1) || status=$?
[ $status -ne 124 ] || fail "Bochs did not power off within 15 minutes (see $guest/serial.txt)"
echo "Bochs ran for $((SECONDS - started)) s"

tr -d '\r' < $guest/serial.txt > $guest/output.txt
cat $guest/output.txt
out=$guest/output.txt
grep -q '^flags' $out || fail "the guest printed nothing (see $guest/bochs.log)"
grep -q '^\[  SKIPPED \]' $out && fail "the AVX-512 cases were skipped: the guest has no AVX-512"
grep -q '^\[  FAILED  \]' $out && fail "an AVX-512 case failed: its bits differ from the plain form's"
grep -qx "\[  PASSED  \] $cases tests\." $out || fail "fewer than the $cases AVX-512 cases passed"
grep -qx 'exit status 0' $out || fail "the test exited with a failure status"
echo "avx512.sh: the $cases AVX-512 cases passed on the emulated processor"
