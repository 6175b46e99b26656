#!/usr/bin/env bash
# The layers of the library and the one way their includes point: a folder
# includes its own headers and those of the layers it depends on (and of
# theirs), never another layer's, and nothing from outside the library
# (tests, tools, bench, fuzz). The build refuses the same includes; this
# names each one at its line.
#
#   tools/check_layers.sh [TOP]
#
# The layers and what each depends on are the nimbo_layer(NAME DEPENDS ...)
# lines of TOP/CMakeLists.txt, bottom first. Prints each include that
# points the wrong way as "FILE:LINE: ..." and exits 1 when there is one.
# TOP is the project's top folder (by default the one above this script's).
set -uo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
# Folders of the project that are no part of the library.
outside=" tests tools bench fuzz examples man docs "

declare -A sees=()
layers=()
while read -r name deps; do
  layers+=("$name")
  closure=" $name "
  for dep in $deps; do
    if [ -z "${sees[$dep]+x}" ]; then
      echo "CMakeLists.txt: layer $name depends on $dep, which is not a layer below it"
      exit 1
    fi
    closure+="${sees[$dep]} "
  done
  sees[$name]=$closure
done < <(sed -nE 's/^nimbo_layer\(([a-z_]+)( DEPENDS ([a-z_ ]+))?\).*/\1 \3/p' "$top/CMakeLists.txt")
if [ ${#layers[@]} -eq 0 ]; then
  echo "CMakeLists.txt: no nimbo_layer lines in $top/CMakeLists.txt"
  exit 1
fi

bad=0 files=0 includes=0
for layer in "${layers[@]}"; do
  shopt -s nullglob
  sources=("$top/$layer"/*.hpp "$top/$layer"/*.cpp)
  shopt -u nullglob
  if [ ${#sources[@]} -eq 0 ]; then
    echo "$layer/: no sources in $top/$layer"
    bad=$((bad + 1))
    continue
  fi
  for file in "${sources[@]}"; do
    files=$((files + 1))
    name=${file#"$top"/}
    # Each include as LINE:KIND:HEADER, KIND being " or <.
    while IFS=: read -r line kind header; do
      folder=${header%%/*}
      [ "$folder" = "$header" ] && folder=""
      known=0
      [ -n "$folder" ] && [ -n "${sees[$folder]+x}" ] && known=1
      # An angle include of no folder of the project is a system header.
      if [ "$kind" = "<" ] && [ "$known" -eq 0 ] && [[ "$outside" != *" $folder "* ]]; then
        continue
      fi
      includes=$((includes + 1))
      if [ "$known" -eq 0 ]; then
        echo "$name:$line: $layer includes $header, which is no part of the library"
        bad=$((bad + 1))
      elif [[ "${sees[$layer]}" != *" $folder "* ]]; then
        echo "$name:$line: $layer includes $header, of $folder, a layer it does not depend on"
        bad=$((bad + 1))
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
      sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"].*/\1:\2:\3/')
  done
done

if [ "$bad" -gt 0 ]; then
  echo "layers: $bad against the layers of CMakeLists.txt (${layers[*]})"
  exit 1
fi
echo "layers: $includes includes of the project in $files files, none pointing the wrong way"
