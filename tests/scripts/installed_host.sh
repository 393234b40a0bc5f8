#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the embedding example from it with the
# README's own lines (the installed header, the installed library), then runs it. Prints how long
# the host's link took.
#   installed_host.sh BUILD_DIR HOST_SOURCE WORK_DIR
set -eu
build=$1; source=$2; work=$3
rm -rf "$work"; mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cd "$work"
cp "$source" host.c
cc -c -I "$prefix/include/quarn" host.c
start=$(date +%s%N)
c++ -o host host.o -Wl,--whole-archive "$prefix/lib/libquarn_sim.a" -Wl,--no-whole-archive \
    -ltcl8.6 -lz -lpthread -ldl -rdynamic
end=$(date +%s%N)
echo "link: $(( (end - start) / 1000000 )) ms"
# The link-time code of an optimised build is not installed.
if objdump -h "$prefix/lib/libquarn_sim.a" 2>/dev/null | grep -q '\.gnu\.lto_'; then
  echo "the installed library still holds link-time code"
  exit 1
fi
./host
echo "the installed host ran"
