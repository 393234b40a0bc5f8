#!/usr/bin/env bash
# Installs what building and testing quarn needs on a Debian machine. Safe to run again:
# packages already present are skipped.
#   scripts/setup.sh [--build | --boot]
# --build installs the packages that building and testing need, --boot fetches the kernel and busybox
# that the kernel boot tests and example boot (a download of some 50 MB, with apt's lists of a second
# architecture on a fresh machine: scripts/demo.sh runs without it, scripts/test.sh fetches it while
# the tests build); without an option it does both.
set -euo pipefail
parts="build boot"
case ${1:-} in
  '') ;;
  --build) parts=build ;;
  --boot) parts=boot ;;
  -h | --help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
esac
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

if [[ " $parts " == *" build "* ]]; then
  packages=(build-essential cmake ninja-build ccache tcl8.6-dev zlib1g-dev libssl-dev
            googletest libgtest-dev libgmock-dev libbenchmark-dev libgmp-dev
            gcc-powerpc64-linux-gnu gcc-powerpc64le-linux-gnu g++-powerpc64-linux-gnu g++-powerpc64le-linux-gnu
            binutils-powerpc64-linux-gnu libc6-dev-ppc64-cross
            libc6-dev-ppc64el-cross bzip2)
  # One query for all of them: a package dpkg does not know is left out of its answer.
  installed=" $( (dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null || true) |
                sed -n 's/:install ok installed$//p' | tr '\n' ' ') "
  missing=()
  for p in "${packages[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# The distribution's ppc64el kernel and busybox for the kernel boot tests and example
# (scripts/fetch_boot_packages.sh): the architecture is added, and apt's lists updated, only when
# dpkg does not list it yet. A fetch that fails (no network) leaves those tests skipped.
if [[ " $parts " == *" boot "* ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx ppc64el; then
    $sudo dpkg --add-architecture ppc64el
    $sudo apt-get update -qq
  fi
  "$(dirname "$0")/fetch_boot_packages.sh" >/dev/null ||
    echo "setup: the kernel and busybox packages could not be fetched; the kernel boot tests will be skipped" >&2
fi
