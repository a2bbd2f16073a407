#!/usr/bin/env bash
# Prints the clients' table from the rows each client test wrote (ROOT/results/*.tsv): client x file x
# form -> opens, largest error relative to the mesh's size, the bound it is held to, and what the
# client made of the file. Also kept as ROOT/table.txt. A client that wrote no rows is named: its
# test failed before it could say anything.
#
# Usage: print_table.sh ROOT
set -u -o pipefail
root=${1:?usage: print_table.sh ROOT}
{
  printf '%-9s %-18s %-8s %-5s %-9s %-9s %s\n' client file form opens error bound note
  for client in assimp three Blender; do
    shopt -s nocaseglob
    files=("$root"/results/"${client}"_*.tsv)
    shopt -u nocaseglob
    if [[ ! -e ${files[0]} ]]; then
      echo "$client: no rows (its test did not get as far as writing them)"
      continue
    fi
    for form in skin skin4 bake meshopt; do
      f=$(printf '%s\n' "${files[@]}" | grep -i "/${client}_${form}\.tsv$") || continue
      awk -F'\t' '{ printf "%-9s %-18s %-8s %-5s %-9s %-9s %s\n", $1, $2, $3, $4, $5, $6, $7 }' "$f"
    done
  done
} | tee "$root/table.txt"
