#!/usr/bin/env bash
# Installs what building and testing quarn needs on a Debian machine. Safe to run again:
# packages already present are skipped.
set -euo pipefail
packages=(build-essential cmake ninja-build ccache tcl8.6-dev zlib1g-dev libssl-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev libgmp-dev
          gcc-powerpc64-linux-gnu gcc-powerpc64le-linux-gnu g++-powerpc64-linux-gnu g++-powerpc64le-linux-gnu
          binutils-powerpc64-linux-gnu libc6-dev-ppc64-cross
          libc6-dev-ppc64el-cross bzip2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The distribution's ppc64el kernel and busybox for the kernel boot tests and example
# (scripts/fetch_boot_packages.sh): the architecture is added, and apt's lists updated, only when
# dpkg does not list it yet. A fetch that fails (no network) leaves those tests skipped.
if ! dpkg --print-foreign-architectures | grep -qx ppc64el; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo dpkg --add-architecture ppc64el
  $sudo apt-get update -qq
fi
"$(dirname "$0")/fetch_boot_packages.sh" >/dev/null ||
  echo "setup: the kernel and busybox packages could not be fetched; the kernel boot tests will be skipped" >&2
