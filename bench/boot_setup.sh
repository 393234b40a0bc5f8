# Shared by the kernel-boot benches (bench/boot_linux.sh, bench/boot_idle.sh), sourced with the
# bench's name in $bench and the tree in $top: the quarn to run ($build/quarn; QUARN_BUILD_DIR,
# default build/), the cached kernel and busybox packages (scripts/fetch_boot_packages.sh), their
# vmlinux and busybox unpacked into a scratch folder removed at the exit, the initramfs of
# tests/scripts/boot_linux_init.sh made there ($vmlinux, initramfs.gz), the shell left in it; the
# `median` filter.
build=$(cd "${QUARN_BUILD_DIR:-$top/build}" 2>/dev/null && pwd || echo "${QUARN_BUILD_DIR:-$top/build}")
if [ ! -x "$build/quarn" ]; then
  echo "$bench: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot
kernel_deb=""
[ -f "$cache/kernel" ] && kernel_deb=$cache/$(cat "$cache/kernel")
[ -f "$kernel_deb" ] || kernel_deb=$(ls "$cache"/linux-image-*_ppc64el.deb 2>/dev/null | sort -V | tail -n 1)
busybox_deb=$(ls "$cache"/busybox-static_*_ppc64el.deb 2>/dev/null | sort -V | tail -n 1)
if [ -z "$kernel_deb" ] || [ -z "$busybox_deb" ]; then
  echo "$bench: no packages in $cache: run scripts/fetch_boot_packages.sh" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir root
dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C root --wildcards './boot/vmlinux-*'
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C root ./bin/busybox
vmlinux=$(ls root/boot/vmlinux-* | head -n 1)
tclsh=$(command -v tclsh8.6 || command -v tclsh)
"$tclsh" "$top/scripts/make_initramfs.tcl" initramfs.gz root/bin/busybox "$top/tests/scripts/boot_linux_init.sh"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
