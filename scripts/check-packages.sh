#!/usr/bin/env bash
# Checks that each command's package list (scripts/packages.sh) holds everything that command's builds
# find: every program, library, header folder and CMake package that their configure steps record
# belongs to a listed package, to one those depend on, or to Debian's base system. A package missing
# from a list goes unnoticed on a machine that has it for other reasons, and breaks the command on a
# fresh one; this finds it on any machine that has the packages installed.
#
# Each build is configured (not built) as its command configures it, into build/package-check/ (or
# --scratch DIR), and its CMakeCache.txt is read. COMMAND is demo, bench, native, windows or test (see packages_for); --without PACKAGE
# takes a package out of the lists first, to show what the check says when one is missing.
#
# Usage: scripts/check-packages.sh [--scratch DIR] [--without PACKAGE]... COMMAND...
set -u -o pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)" || exit 1
# shellcheck source=packages.sh
source "$root/scripts/packages.sh"

usage() { sed -n 's/^# \{0,1\}Usage: //p' "$0"; }

without=()
commands=()
scratch="$root/build/package-check"
while (($#)); do
  case "$1" in
    --scratch) (($# >= 2)) || { usage >&2; exit 2; }; scratch=$2; shift 2 ;;
    --without) (($# >= 2)) || { usage >&2; exit 2; }; without+=("$2"); shift 2 ;;
    -h | --help) usage; exit 0 ;;
    demo | bench | native | windows | test) commands+=("$1"); shift ;;
    *) echo "check-packages.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
((${#commands[@]})) || { usage >&2; exit 2; }
command -v dpkg-query >/dev/null || { echo "check-packages.sh: needs dpkg (Debian)" >&2; exit 2; }

mkdir -p "$scratch" || exit 1

# The builds each command configures, as NAME:CMAKE-ARGUMENTS (the arguments split on spaces).
builds_of() {
  local toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake"
  case "$1" in
    demo) echo "demo:-DCMAKE_BUILD_TYPE=Release -DOSSIVANE_TESTS=OFF -DOSSIVANE_BENCH=OFF" ;;
    native)
      echo "native:-DCMAKE_BUILD_TYPE=Debug -DOSSIVANE_SANITIZE=ON"
      echo "fuzz:-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DOSSIVANE_SANITIZE=ON -DOSSIVANE_FUZZ=ON -DOSSIVANE_TESTS=OFF -DOSSIVANE_BENCH=OFF"
      echo "valgrind:-DCMAKE_BUILD_TYPE=Debug"
      builds_of bench
      ;;
    bench) echo "bench:-DCMAKE_BUILD_TYPE=Release -DOSSIVANE_TESTS=OFF" ;;
    windows) echo "windows:-DCMAKE_BUILD_TYPE=Release $toolchain" ;;
    test) builds_of native; builds_of windows ;;
  esac
}

# The installed packages that `listed` (one per line on stdin) brings: the listed ones, everything they
# depend on or pre-depend on, transitively (each alternative and each provider of a virtual package that
# is installed), and the base system every Debian root has (essential and required packages).
closure() {
  awk -F'\t' '
    NR == FNR {
      if ($2 !~ /^ii/) next
      installed[$1] = 1
      deps[$1] = $6
      if ($3 == "yes" || $4 == "required") base[$1] = 1
      n = split($5, prov, /,/)
      for (i = 1; i <= n; i++) {
        v = prov[i]; sub(/\(.*\)/, "", v); gsub(/[ \t]/, "", v)
        if (v != "") providers[v] = providers[v] " " $1
      }
      next
    }
    { want[$1] = 1 }
    function add(p) { if (p in installed && !(p in seen)) { seen[p] = 1; queue[++tail] = p } }
    function resolve(name,   k, m, list) {
      sub(/:.*/, "", name)
      add(name)
      if (name in providers) { m = split(providers[name], list, " "); for (k = 1; k <= m; k++) add(list[k]) }
    }
    END {
      for (p in want) add(p)
      for (p in base) add(p)
      for (head = 1; head <= tail; head++) {
        n = split(deps[queue[head]], group, /,/)
        for (i = 1; i <= n; i++) {
          m = split(group[i], alt, /\|/)
          for (j = 1; j <= m; j++) { a = alt[j]; sub(/\(.*\)/, "", a); gsub(/[ \t]/, "", a); if (a != "") resolve(a) }
        }
      }
      for (p in seen) print p
    }' <(dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n') -
}

# The absolute paths outside the source tree that a configured build's cache records as found. CMake's
# own look-ups of an archiver, linker and the other binary tools beside the compiler are left out: it
# takes the first it meets among those installed (LLVM's where LLVM happens to be there), and the
# compilers' packages bring a set of their own that works.
found_paths() {
  grep -Ev '^CMAKE_(ADDR2LINE|AR|DLLTOOL|LINKER|NM|OBJCOPY|OBJDUMP|RANLIB|READELF|STRIP|MT|TAPI|[A-Z]+_COMPILER_(AR|RANLIB)):' \
    "$1/CMakeCache.txt" |
    sed -n 's/^[A-Za-z0-9_.+-]*:\(FILEPATH\|PATH\|STRING\)=\(\/.*\)$/\2/p' |
    tr ';' '\n' | while IFS= read -r p; do
      [[ $p == "$root" || $p == "$root"/* || $p == /tmp/* ]] && continue
      [[ -e $p ]] && printf '%s\n' "$p"
    done | sort -u
}

# The packages that own path, or nothing: tried as it is and with its links resolved, each also without
# the /usr that Debian 12's merged root puts in front of /bin, /sbin and /lib.
owners() {
  local p=$1 c
  local candidates=("$p")
  c=$(readlink -f "$p") && [[ $c != "$p" ]] && candidates+=("$c")
  for c in "${candidates[@]}"; do
    [[ $c =~ ^/usr/(bin|sbin|lib|lib64)/ ]] && candidates+=("${c#/usr}")
  done
  for c in "${candidates[@]}"; do
    dpkg-query -S "$c" 2>/dev/null | sed -n "s|^\(.*\): $c\$|\1|p" | tr ',' '\n' | sed 's/^ *//; s/:.*//'
  done | sort -u
}

status=0
declare -A configured=()
for command in "${commands[@]}"; do
  mapfile -t listed < <(packages_for "$command" --fresh)
  for w in "${without[@]}"; do
    for i in "${!listed[@]}"; do [[ ${listed[i]} == "$w" ]] && unset 'listed[i]'; done
  done
  declare -A allowed=()
  while IFS= read -r p; do allowed[$p]=1; done < <(printf '%s\n' "${listed[@]}" | closure)

  while IFS= read -r build; do
    name=${build%%:*}
    read -r -a args <<<"${build#*:}"
    dir="$scratch/$name"
    if [[ -z ${configured[$name]:-} ]]; then
      # Configured afresh: a cache kept from before would keep what an earlier configure found.
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
      if ! cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >"$dir.log" 2>&1; then
        echo "check-packages.sh: $command: the $name build does not configure (see $dir.log):" >&2
        grep -m 3 -A 3 'CMake Error' "$dir.log" >&2
        status=1
        continue
      fi
      configured[$name]=1
    fi
    while IFS= read -r path; do
      mapfile -t own < <(owners "$path")
      ((${#own[@]})) || continue  # from no package (a tool installed by hand): no list can bring it
      ok=0
      for o in "${own[@]}"; do [[ -n ${allowed[$o]:-} ]] && ok=1; done
      if ((ok == 0)); then
        echo "check-packages.sh: $command: its list misses ${own[*]}, which holds $path (found by the $name build's configure)" >&2
        status=1
      fi
    done < <(found_paths "$dir")
  done < <(builds_of "$command")
  unset allowed
  ((status)) || echo "check-packages.sh: $command: its ${#listed[@]} packages hold everything its builds find"
done
exit $status
