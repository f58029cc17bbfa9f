#!/bin/bash
# Fails when the engine includes the interface, the tool views, the widgets
# or the standalone program, or when two top-level folders include each
# other, directly or through others: each folder builds on those below it
# (platform, engine, widgets, tools, ui, standalone), never on one above.
#   check-folder-includes.sh [ROOT]   (the repository by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

product=(engine platform widgets tools ui standalone)
present=()
for folder in "${product[@]}"; do [ -d "$folder" ] && present+=("$folder"); done

# One line for each include between two folders: from, to, file:line.
# Quoted includes name a path from the top ("ui/MainView.h") or one beside
# the including file ("MainView.h"); any other (generated headers) is none
# of the folders'.
edges=$( { find . \( -path ./.git -o -path './build*' \) -prune -o -type f -print | sed 's#^\./##'; echo "--includes--";
          grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${present[@]}"; } \
        | awk '
    function normal(path,    parts, n, i, out, m) {
        n = split(path, parts, "/"); m = 0
        for (i = 1; i <= n; ++i) {
            if (parts[i] == "." || parts[i] == "") continue
            if (parts[i] == ".." && m > 0) { --m; continue }
            out[++m] = parts[i]
        }
        path = ""
        for (i = 1; i <= m; ++i) path = path (i > 1 ? "/" : "") out[i]
        return path
    }
    $0 == "--includes--" { including = 1; next }
    ! including { exists[$0] = 1; next }
    {
        split($0, f, ":"); file = f[1]; line = f[2]
        path = $0; sub(/^[^"]*"/, "", path); sub(/".*$/, "", path)
        dir = file; sub(/\/[^\/]*$/, "", dir)
        if (normal(path) in exists) target = normal(path)
        else if (normal(dir "/" path) in exists) target = normal(dir "/" path)
        else next
        from = file; sub(/\/.*/, "", from); to = target; sub(/\/.*/, "", to)
        if (from != to && target ~ /\//) print from, to, file ":" line
    }')

failed=0

engineIncludes=$(echo "$edges" | awk '$1 == "engine" && $2 ~ /^(ui|tools|widgets|standalone)$/ { print "  " $3 " includes " $2 "/" }')
if [ -n "$engineIncludes" ]; then
    echo "The engine includes the interface or the program:"
    echo "$engineIncludes"
    failed=1
fi

# Folders that reach each other along includes, and the includes that lead
# from one to the other of such a pair.
cycles=$(echo "$edges" | awk '
    NF == 3 { reach[$1, $2] = 1; nodes[$1] = 1; nodes[$2] = 1; where[$1, $2] = where[$1, $2] "    " $3 "\n" }
    END {
        for (k in nodes) for (i in nodes) for (j in nodes)
            if (((i, k) in reach) && ((k, j) in reach)) reach[i, j] = 1
        for (a in nodes) for (b in nodes)
            if (a < b && ((a, b) in reach) && ((b, a) in reach)) {
                printf "  %s and %s include each other\n", a, b
                if ((a, b) in where) printf "%s", where[a, b]
                if ((b, a) in where) printf "%s", where[b, a]
            }
    }')
if [ -n "$cycles" ]; then
    echo "Top-level folders that include each other (one of them must build on the other only):"
    echo "$cycles"
    failed=1
fi

if [ "$failed" != 0 ]; then exit 1; fi
echo "Folder includes: $(echo "$edges" | awk 'NF == 3 { print $1 " -> " $2 }' | sort -u | paste -sd ',' | sed 's/,/, /g')"
