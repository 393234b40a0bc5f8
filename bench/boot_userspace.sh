#!/usr/bin/env bash
# A booted system's user space, timed phase by phase, beside qemu-system-ppc64 booting the same
# images (a yardstick where it is installed, not a dependency: without it, or with QUARN_BENCH_QEMU
# empty, quarn's figures alone).
#
# userspace: Debian 12's 6.12 kernel with an initramfs of the distribution's own dynamic programs
#   (libc6, bash as /init, coreutils, mawk, python3.11-minimal, sqlite3, gzip, xz-utils; busybox
#   only mounts and powers off) running bench/boot_userspace_init.sh: phases of an interpreter, SQL,
#   pipes of short processes, sort and compression. Each phase prints its results and its guest
#   seconds (the kernel's clock); the bench stamps each console line with the host's wall clock and
#   the emulator's processor seconds (user and system, all its threads) as it arrives.
# installer: the distribution's installer (debian-installer-12-netboot-ppc64el: its kernel and
#   initrd, --memory 2G, "console=hvc0 priority=low DEBIAN_FRONTEND=text") to its first question.
#
# Rows are MODE:THREADS of examples/boot_linux.tcl (default turbo:1); the yardstick runs with one
# processor. Rounds are interleaved (yardstick, then each row) and the medians reported: per phase
# the guest seconds, host wall seconds and host processor seconds, and "ratio", the yardstick's
# wall seconds over quarn's (above 1 quarn is faster; "cpu_ratio" the same of processor seconds).
# Every run's result lines must be the same, in every engine and in the yardstick: the bench says
# which differ and ends with status 1.
#
# Usage: bench/boot_userspace.sh [MODE:THREADS...]
#   QUARN_BENCH_ROUNDS (3), QUARN_BUILD_DIR (build/), QUARN_BENCH_QEMU (qemu-system-ppc64 from
#   PATH), QUARN_BENCH_PARTS ("userspace installer"), QUARN_BENCH_SCALE (1: the work of each
#   phase), QUARN_BENCH_LIMIT (1800: seconds a run may take).
# The packages are fetched with apt-get download (no installation) into the boot cache
# (${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot); the ppc64el architecture must be in dpkg's list
# (scripts/setup.sh adds it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${QUARN_BUILD_DIR:-$top/build}" 2>/dev/null && pwd || echo "${QUARN_BUILD_DIR:-$top/build}")
if [ ! -x "$build/quarn" ]; then
  echo "boot_userspace: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(turbo:1)
for row in "${rows[@]}"; do
  case $row in
    simple:[1-9]* | fast:[1-9]* | turbo:[1-9]* | pturbo:[1-9]*) ;;
    *) echo "boot_userspace: a row is MODE:THREADS (simple, fast, turbo, pturbo), not '$row'" >&2; exit 2 ;;
  esac
done
rounds=${QUARN_BENCH_ROUNDS:-3}
parts=${QUARN_BENCH_PARTS:-userspace installer}
scale=${QUARN_BENCH_SCALE:-1}
limit=${QUARN_BENCH_LIMIT:-1800}
qemu=${QUARN_BENCH_QEMU-$(command -v qemu-system-ppc64 || true)}
tclsh=$(command -v tclsh8.6 || command -v tclsh)

# The packages, fetched once into the boot cache.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot
mkdir -p "$cache"
if ! dpkg --print-foreign-architectures | grep -qx ppc64el; then
  echo "boot_userspace: the ppc64el architecture is not added (scripts/setup.sh adds it)" >&2
  exit 1
fi
userland=(libc6 libgcc-s1 bash libtinfo6 coreutils libacl1 libattr1 libgmp10 libselinux1 libpcre2-8-0 mawk
  python3.11-minimal libpython3.11-minimal libexpat1 zlib1g libssl3 sqlite3 libreadline8 libsqlite3-0 gzip
  xz-utils liblzma5 busybox-static)
kernel=$(apt-cache depends linux-image-6.12-powerpc64le:ppc64el 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
[ -n "$kernel" ] || kernel=$(cd "$cache" && ls linux-image-6.12*_ppc64el.deb 2>/dev/null | sort -V | tail -n 1 | cut -d_ -f1)
if [ -z "$kernel" ]; then
  echo "boot_userspace: apt knows no kernel for linux-image-6.12-powerpc64le:ppc64el" >&2
  exit 1
fi
fetch=()
for package in "$kernel" "${userland[@]}"; do
  compgen -G "$cache/${package}_*_ppc64el.deb" >/dev/null || fetch+=("$package:ppc64el")
done
case " $parts " in
  *" installer "*)
    compgen -G "$cache/debian-installer-12-netboot-ppc64el_*.deb" >/dev/null ||
      fetch+=(debian-installer-12-netboot-ppc64el) ;;
esac
if [ ${#fetch[@]} -gt 0 ]; then
  (cd "$cache" && apt-get download -q "${fetch[@]}" >&2)
fi
deb() { ls "$cache/${1}"_*.deb | sort -V | tail -n 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "host: $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg); $rounds rounds; scale $scale"
[ -n "$qemu" ] || echo "no qemu-system-ppc64 (not installed, or QUARN_BENCH_QEMU empty): quarn's figures alone"

case " $parts " in
  *" userspace "*)
    mkdir tree kernel
    for package in "${userland[@]}"; do dpkg-deb -x "$(deb "$package")" tree; done
    rm -rf tree/usr/share tree/usr/lib/*/gconv
    ln -sf mawk tree/usr/bin/awk # the alternative dpkg would make
    dpkg-deb --fsys-tarfile "$(deb "$kernel")" | tar -x -C kernel --wildcards './boot/vmlinux-*'
    cp kernel/boot/vmlinux-* vmlinux
    "$tclsh" "$top/scripts/make_initramfs.tcl" --tree initramfs.gz tree "$top/bench/boot_userspace_init.sh"
    rm -rf tree kernel
    echo "userspace: $(basename "$(deb "$kernel")"), initramfs $(($(stat -c %s initramfs.gz) / 1024)) KB" ;;
esac
case " $parts " in
  *" installer "*)
    mkdir installer
    dpkg-deb -x "$(deb debian-installer-12-netboot-ppc64el)" installer
    images=installer/usr/lib/debian-installer/images/12/ppc64el/text/debian-installer/ppc64el
    mv "$images/vmlinux" installer.vmlinux
    mv "$images/initrd.gz" installer.initrd.gz
    rm -rf installer
    echo "installer: $(basename "$(deb debian-installer-12-netboot-ppc64el)")" ;;
esac

ticks=$(getconf CLK_TCK)
# Runs a command (its standard output through a FIFO) and writes to LOG each line it prints,
# stamped with the host's wall seconds since the start and the command's processor seconds so far:
# "WALL CPU LINE". A line matching STOP (an extended regular expression; empty: none) ends the
# run. The last line of LOG is "end WALL CPU STATUS".
run_stamped() {
  local log=$1 stop=$2
  shift 2
  rm -f fifo
  mkfifo fifo
  "$@" </dev/null >fifo 2>"$log.err" &
  local pid=$! start=$EPOCHREALTIME line now cpu=0 status=0 stat
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$limit" &
    sleeper=$!
    wait "$sleeper"
    kill "$pid" 2>/dev/null
  ) &
  local watchdog=$!
  exec 3<fifo
  while IFS= read -r -u 3 line; do
    now=$EPOCHREALTIME
    if read -r -a stat <"/proc/$pid/stat" 2>/dev/null; then
      cpu=$(((stat[13] + stat[14]) * 1000 / ticks))
    fi
    line=${line%$'\r'}
    printf '%.3f %d.%03d %s\n' "$(awk -v a="$start" -v b="$now" 'BEGIN { print b - a }')" $((cpu / 1000)) \
      $((cpu % 1000)) "$line"
    if [ -n "$stop" ] && [[ $line =~ $stop ]]; then
      kill "$pid" 2>/dev/null || true
      break
    fi
  done >"$log"
  # What the command still prints after the stop goes nowhere.
  cat <&3 >/dev/null
  exec 3<&-
  wait "$pid" || status=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  now=$EPOCHREALTIME
  printf 'end %s %s %d\n' "$(awk -v a="$start" -v b="$now" 'BEGIN { printf "%.3f", b - a }')" \
    "$(awk -v c="$cpu" 'BEGIN { printf "%.3f", c / 1000 }')" "$status" >>"$log"
}

quarn_run() { # LOG STOP MODE THREADS MEMORY INITRAMFS BOOTARGS VMLINUX
  run_stamped "$1" "$2" "$build/quarn" -e -- "$top/examples/boot_linux.tcl" --mode "$3" --threads "$4" \
    --memory "$5" --initramfs "$6" --bootargs "$7" "$8"
}
qemu_run() { # LOG STOP MEMORY INITRAMFS BOOTARGS VMLINUX
  run_stamped "$1" "$2" "$qemu" -M pseries -accel tcg,thread=single -smp 1 -m "$3" -nographic -vga none \
    -no-reboot -kernel "$6" -initrd "$4" -append "$5"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The rows of runs: "qemu" first where there is one, then the modes asked.
runs=()
[ -z "$qemu" ] || runs+=(qemu)
runs+=("${rows[@]}")
phases=(python sql pipes sort xz)
failed=0

# Per run and round, a summary file of "KEY GUEST WALL CPU" lines: each phase, "init" (the start of
# /init), "total" (the power-off) and, for the installer, "question".
summarise_userspace() { # LOG SUMMARY
  awk '
    / init: kernel / { for (i = 1; i <= NF; i++) if ($i == "guest") g = $(i + 1); print "init", g, $1, $2 }
    / phase [a-z_]+: begin$/ { name = $4; sub(":", "", name); w[name] = $1; c[name] = $2 }
    / phase [a-z_]+: end, guest / { name = $4; sub(":", "", name); print name, $(NF - 1), $1 - w[name], $2 - c[name] }
    $1 == "end" { print "total", "-", $2, $3 }
  ' "$1" >"$2"
}

for ((round = 1; round <= rounds; round++)); do
  for run in "${runs[@]}"; do
    tag=${run/:/_}
    case " $parts " in
      *" userspace "*)
        log=userspace.$tag.$round
        if [ "$run" = qemu ]; then
          qemu_run "$log" "" 1G initramfs.gz "console=hvc0 quiet SCALE=$scale" vmlinux
        else
          quarn_run "$log" "" "${run%%:*}" "${run##*:}" 1G initramfs.gz "console=hvc0 quiet SCALE=$scale" vmlinux
        fi
        summarise_userspace "$log" "$log.sum"
        grep -q ' init: done$' "$log" || {
          echo "userspace, $run, round $round: the workload did not finish:"
          tail -n 5 "$log" "$log.err"
          failed=1
        }
        if grep -E -q '^[0-9.]+ [0-9.]+ (init: failed|/init: line [0-9]+:|Traceback)' "$log"; then
          echo "userspace, $run, round $round: a command of the workload failed:"
          grep -E '^[0-9.]+ [0-9.]+ (init: failed|/init: line [0-9]+:|Traceback)' "$log" | head -n 5
          failed=1
        fi
        sed -n 's/^[0-9.]* [0-9.]* \(result .*\)/\1/p' "$log" >"$log.results" ;;
    esac
    case " $parts " in
      *" installer "*)
        log=installer.$tag.$round
        # The first question: the text front end's prompt after the question's title and choices.
        stop="Prompt: '[?]' for help"
        if [ "$run" = qemu ]; then
          qemu_run "$log" "$stop" 2G installer.initrd.gz "console=hvc0 priority=low DEBIAN_FRONTEND=text" \
            installer.vmlinux
        else
          quarn_run "$log" "$stop" "${run%%:*}" "${run##*:}" 2G installer.initrd.gz \
            "console=hvc0 priority=low DEBIAN_FRONTEND=text" installer.vmlinux
        fi
        awk -v stop="$stop" '$0 ~ stop { print "question", "-", $1, $2; found = 1; exit }
          END { if (!found) print "question - - -" }' "$log" >"$log.sum"
        # The question's title (the line above its underline) and its prompt.
        awk -v stop="$stop" '/ --+$/ { title = last } { sub(/^[0-9.]+ [0-9.]+ /, ""); gsub(/\033\[[0-9;?]*[A-Za-z]/, ""); gsub(/[[:cntrl:]]/, ""); last = $0 }
          $0 ~ stop { print "question: " title; print "prompt: " $0; found = 1; exit }' "$log" >"$log.results"
        [ -s "$log.results" ] || {
          echo "installer, $run, round $round: no question came:"
          tail -n 5 "$log" "$log.err"
          failed=1
        } ;;
    esac
  done
done

# The table: per part and key, per run the medians of guest, wall and processor seconds, and the
# yardstick's wall and processor seconds over quarn's.
printf '%-10s %-9s %-9s %8s %8s %8s %7s %9s\n' part key run guest_s wall_s cpu_s ratio cpu_ratio
for part in $parts; do
  case $part in
    userspace) keys=(init "${phases[@]}" total) ;;
    installer) keys=(question) ;;
    *) echo "boot_userspace: no part '$part' (userspace, installer)" >&2; exit 2 ;;
  esac
  for key in "${keys[@]}"; do
    qw="" qc=""
    for run in "${runs[@]}"; do
      tag=${run/:/_}
      column() { cat "$part.$tag".*.sum 2>/dev/null | awk -v k="$key" -v c="$1" '$1 == k && $c != "-" { print $c }' | median; }
      g=$(column 2) w=$(column 3) c=$(column 4)
      if [ "$run" = qemu ]; then
        qw=$w qc=$c
        ratio=- cratio=-
      elif [ -n "$qw" ] && [ "$qw" != - ] && [ "$w" != - ]; then
        ratio=$(awk -v e="$qw" -v q="$w" 'BEGIN { printf "%.2f", (q > 0 ? e / q : 0) }')
        cratio=$(awk -v e="$qc" -v q="$c" 'BEGIN { printf "%.2f", (q > 0 ? e / q : 0) }')
      else
        ratio=- cratio=-
      fi
      printf '%-10s %-9s %-9s %8s %8s %8s %7s %9s\n' "$part" "$key" "$run" "$g" "$w" "$c" "$ratio" "$cratio"
    done
  done
done

# The results of every run, against the first.
for part in $parts; do
  first=""
  for file in "$part".*.results; do
    [ -e "$file" ] || continue
    if [ -z "$first" ]; then
      first=$file
    elif ! cmp -s "$first" "$file"; then
      echo "$part: the results of ${file%.results} differ from ${first%.results}'s:"
      diff "$first" "$file" | head -n 10
      failed=1
    fi
  done
  [ -z "$first" ] || echo "$part: results of $(ls "$part".*.results | wc -l) runs compared"
done
[ "$failed" = 0 ] || exit 1
