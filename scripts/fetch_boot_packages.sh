#!/usr/bin/env bash
# Fetches what booting a distribution's kernel needs (the README's "Booting a distribution's
# kernel"): the ppc64el kernel package that the meta-package linux-image-powerpc64le currently
# depends on, and busybox-static, into a cache outside the tree,
# ${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot. A package already there is not fetched again; the
# file "kernel" in the cache names the kernel package fetched last. Needs the ppc64el architecture
# in dpkg's list, which scripts/setup.sh adds. Prints the cache's path.
set -euo pipefail
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot
mkdir -p "$cache"
cd "$cache"
if ! dpkg --print-foreign-architectures | grep -qx ppc64el; then
  echo "fetch_boot_packages: the ppc64el architecture is not added (scripts/setup.sh adds it)" >&2
  exit 1
fi
kernel=$(apt-cache depends linux-image-powerpc64le:ppc64el 2>/dev/null |
         sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
if [ -z "$kernel" ]; then
  echo "fetch_boot_packages: apt knows no kernel for linux-image-powerpc64le:ppc64el" >&2
  exit 1
fi
for package in "$kernel" busybox-static; do
  if ! compgen -G "${package}_*_ppc64el.deb" >/dev/null; then
    apt-get download -q "$package:ppc64el" >&2
  fi
done
echo "$(ls "${kernel}"_*_ppc64el.deb | sort -V | tail -n 1)" >kernel
echo "$cache"
