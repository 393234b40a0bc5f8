#!/usr/bin/env bash
# Fetches what booting a distribution's kernel needs (the README's "Booting a distribution's
# kernel") into a cache outside the tree, ${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot: busybox-static
# and the ppc64el kernel packages that these meta-packages currently depend on, each named by a
# file of the cache that holds the package's file name:
#   kernel          linux-image-powerpc64le         the distribution's default line (4k pages)
#   kernel-6.12     linux-image-6.12-powerpc64le    the 6.12 line with 4k pages
#   kernel-6.12-64k linux-image-6.12-powerpc64le-64k the 6.12 line with 64k pages
# A package already there is not fetched again. The default kernel and busybox must be had; a
# kernel of another line that apt does not know or cannot fetch is left out with a note (its file
# is removed, and what boots it is skipped). Needs the ppc64el architecture in dpkg's list, which
# scripts/setup.sh adds. Prints the cache's path.
set -euo pipefail
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot
mkdir -p "$cache"
cd "$cache"
if ! dpkg --print-foreign-architectures | grep -qx ppc64el; then
  echo "fetch_boot_packages: the ppc64el architecture is not added (scripts/setup.sh adds it)" >&2
  exit 1
fi

# fetch PACKAGE: downloads PACKAGE:ppc64el unless a file of it is in the cache; prints its file.
fetch() {
  local package=$1
  if ! compgen -G "${package}_*_ppc64el.deb" >/dev/null; then
    apt-get download -q "$package:ppc64el" >&2 || return 1
  fi
  ls "${package}"_*_ppc64el.deb | sort -V | tail -n 1
}

# kernel NAME META: the kernel package META:ppc64el depends on, fetched and named by the file NAME.
kernel() {
  local name=$1 meta=$2 package file
  package=$(apt-cache depends "$meta:ppc64el" 2>/dev/null |
            sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
  if [ -z "$package" ]; then
    echo "fetch_boot_packages: apt knows no kernel for $meta:ppc64el" >&2
    return 1
  fi
  file=$(fetch "$package") || { echo "fetch_boot_packages: $package:ppc64el could not be fetched" >&2; return 1; }
  echo "$file" >"$name"
}

fetch busybox-static >/dev/null
kernel kernel linux-image-powerpc64le
for row in "kernel-6.12 linux-image-6.12-powerpc64le" "kernel-6.12-64k linux-image-6.12-powerpc64le-64k"; do
  set -- $row
  kernel "$1" "$2" || { rm -f "$1"; echo "fetch_boot_packages: left out: $1" >&2; }
done
echo "$cache"
