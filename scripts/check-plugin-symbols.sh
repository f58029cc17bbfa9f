#!/bin/bash
# Fails when the given plug-in binary carries any of the standalone program's
# own classes: the names that standalone/'s headers declare at their top
# level, found among the binary's symbols, defined or wanted (nm -C).
#   check-plugin-symbols.sh BINARY [SOURCE_ROOT]
set -euo pipefail
binary="$1"
root="${2:-$(dirname "$0")/..}"

if [ ! -f "$binary" ]; then
    echo "No plug-in binary at $binary (build SelvaranInterface_VST3 first)"
    exit 1
fi

# Declarations, not the forward ones of other folders' classes.
names=$(grep -rhE --include='*.h' '^(class|struct|namespace|enum class|enum) +[A-Za-z_][A-Za-z0-9_]*[^;]*$' "$root/standalone" \
        | sed -E 's/^(enum class|class|struct|namespace|enum) +([A-Za-z_][A-Za-z0-9_]*).*/\2/' | sort -u)
if [ -z "$names" ]; then
    echo "No class names found in $root/standalone"
    exit 1
fi

# Whole names only: SettingsStore::getStandaloneMidiOutputDevice is the
# engine's, whatever a class of the program is called.
pattern="(^|[^A-Za-z0-9_])($(echo "$names" | paste -sd '|'))([^A-Za-z0-9_]|$)"
found=$(nm -C "$binary" | grep -E "$pattern" | cut -c1-200 || true)

if [ -n "$found" ]; then
    echo "$binary carries the standalone program's code:"
    echo "$found" | head -n 40
    exit 1
fi
echo "Plug-in symbols: none of the standalone program's $(echo "$names" | wc -l) classes in $(basename "$binary")"
