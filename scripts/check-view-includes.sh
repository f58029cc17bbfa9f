#!/bin/bash
# Fails when a file other than the view's own, the editor, the standalone
# window and the tests' access header includes ui/MainView.h, or when a file
# of ui/ other than the view's and the editor's includes the editor's header
# (which brings the view with it): the view's parts are given what they need,
# so a change to the view's header rebuilds the view alone.
#   check-view-includes.sh [ROOT]   (the repository by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

folders=()
for folder in engine platform widgets tools ui standalone tests; do [ -d "$folder" ] && folders+=("$folder"); done
[ ${#folders[@]} -gt 0 ] || exit 0

includes() { # PATTERN: file:line for each quoted include of a header of ui/ by that name
    grep -rnE --include='*.cpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(ui/|\\./)?$1\"" "${folders[@]}" || true
}

failed=0
view=$(includes 'MainView\.h' | cut -d: -f1,2 \
       | grep -vE '^(ui/MainView[A-Za-z]*\.cpp|ui/SelvaranPluginEditor\.h|standalone/SelvaranStandaloneWindow\.h|tests/ui/MainViewTestAccess\.h):' || true)
if [ -n "$view" ]; then
    echo "Included by a file that is not the view's, the editor or the standalone window:"
    echo "$view" | sed 's/^/  ui\/MainView.h: /'
    failed=1
fi

editor=$(includes 'SelvaranPluginEditor\.h' | cut -d: -f1,2 | grep -E '^ui/' \
         | grep -vE '^ui/(MainView[A-Za-z]*|SelvaranPluginEditor|PluginEntryPoints)\.cpp:' || true)
if [ -n "$editor" ]; then
    echo "A part of the view includes the editor (and the view with it):"
    echo "$editor" | sed 's/^/  ui\/SelvaranPluginEditor.h: /'
    failed=1
fi

[ $failed = 0 ] && echo "ui/MainView.h is included by the view, the editor, the standalone window and the tests' access header only"
exit $failed
