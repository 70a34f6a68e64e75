#!/usr/bin/env bash
# Each folder may include the headers of the layers below it and no others. The link graph
# keeps libraries apart; this keeps a header of a higher layer from creeping in through an
# include that happens to compile because it uses nothing that needs linking.
set -u
root=${1:?usage: check_layers.sh SOURCE_DIR}
cd "$root" || exit 2

# folder  allowed header paths (prefixes, a bare "platform/" header means the canvas layer)
rules=(
  "core|core/"
  "platform|core/ platform/[A-Za-z]+\.h"
  "platform/widgets|core/ platform/[A-Za-z]+\.h platform/widgets/"
  "platform/spreadsheet|core/ platform/spreadsheet/"
  "ui|core/ platform/ ui/"
  "tool|core/ platform/[A-Za-z]+\.h tool/"
  "app|core/ platform/ ui/"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  allowed=${rule#*|}
  pattern=$(printf '%s\n' $allowed | sed 's/^/^/' | paste -sd'|')
  # Files directly in a folder that has sub-layers belong to it; the sub-folders have rules of
  # their own.
  depth=()
  [[ $folder == platform ]] && depth=(-maxdepth 1)
  mapfile -t files < <(find "$folder" "${depth[@]}" \( -name '*.cpp' -o -name '*.h' \) | sort)
  if [[ ${#files[@]} -eq 0 ]]; then
    echo "no sources found in $folder"
    status=1
  fi
  for file in "${files[@]}"; do
    while IFS= read -r header; do
      if ! grep -Eq "$pattern" <<<"$header"; then
        echo "$file includes \"$header\", which its layer may not use"
        status=1
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+\.h)".*/\1/p' "$file")
  done
done
exit $status
