#!/bin/bash
# Fails when a product source file is longer than 1,000 lines: a file that
# long holds more than one thing, and each should be read on its own.
#   check-file-lengths.sh [ROOT]   (the repository by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

limit=1000

product=(engine platform widgets tools ui standalone)
present=()
for folder in "${product[@]}"; do [ -d "$folder" ] && present+=("$folder"); done

found=""
while read -r lines file; do
    [ "$file" = total ] && continue
    [ "$lines" -le "$limit" ] && continue
    found+="  $file: $lines lines"$'\n'
done < <(find "${present[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z | xargs -0 -r wc -l)

if [ -n "$found" ]; then
    echo "Product source files longer than $limit lines (split each into parts that read on their own):"
    printf '%s' "$found"
    exit 1
fi
echo "File lengths: no product source file over $limit lines"
