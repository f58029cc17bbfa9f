#!/bin/bash
# Shows that each source check fails where it should: every case lays out a
# small tree (or binary) in a temporary folder, runs the check on it and
# compares the exit status and the line that names the fault.
set -euo pipefail
scripts="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0

# A fresh tree of the given files; each argument is path=content (\n for a
# new line).
tree() {
    local root
    root="$(mktemp -d "$work/tree.XXXX")"
    for entry in "$@"; do
        local path="${entry%%=*}"
        mkdir -p "$root/$(dirname "$path")"
        printf '%b\n' "${entry#*=}" > "$root/$path"
    done
    echo "$root"
}

# expect NAME STATUS TEXT COMMAND...: the command exits with STATUS and, when
# TEXT is not empty, prints it.
expect() {
    local name="$1" status="$2" text="$3"
    shift 3
    local output actual=0
    output=$("$@" 2>&1) || actual=$?
    if [ "$actual" != "$status" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<< "$output"; }; then
        echo "FAIL $name: exit $actual (expected $status), output:"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

lines() { seq "$1" | sed 's/^/\/\/ line /'; }

#---- folder includes
clean=$(tree 'engine/Core.h=#include "platform/Clock.h"' 'platform/Clock.h=// clock' \
             'widgets/Button.h=#include "engine/Core.h"' \
             'tools/View.h=#include "widgets/Button.h"\n#include "SviBinaryData.h"' \
             'ui/Main.cpp=#include "Main.h"\n#include "tools/View.h"' 'ui/Main.h=// main' \
             'standalone/Window.h=#include "ui/Main.h"' 'tests/Test.cpp=#include "ui/Main.h"')
expect "a tree built bottom-up passes" 0 "ui -> tools" "$scripts/check-folder-includes.sh" "$clean"

for folder in ui tools widgets standalone; do
    root=$(tree "engine/Core.cpp=#include \"$folder/Thing.h\"" "$folder/Thing.h=// thing")
    expect "the engine including $folder/ fails" 1 "engine/Core.cpp:1 includes $folder/" "$scripts/check-folder-includes.sh" "$root"
done

root=$(tree 'engine/deep/Core.cpp=#include "../../widgets/Button.h"' 'widgets/Button.h=// button')
expect "a relative include out of the engine counts" 1 "engine/deep/Core.cpp:1 includes widgets/" "$scripts/check-folder-includes.sh" "$root"

root=$(tree 'ui/Main.h=#include "tools/View.h"' 'tools/View.cpp=// view\n  #  include "ui/Main.h"' 'tools/View.h=// view')
expect "two folders including each other fail" 1 "tools and ui include each other" "$scripts/check-folder-includes.sh" "$root"
expect "the includes of the pair are named" 1 "tools/View.cpp:2" "$scripts/check-folder-includes.sh" "$root"

root=$(tree 'ui/Main.h=#include "tools/View.h"' 'tools/View.h=#include "widgets/Button.h"' 'widgets/Button.h=#include "ui/Main.h"')
expect "a cycle through a third folder fails" 1 "tools and ui include each other" "$scripts/check-folder-includes.sh" "$root"

#---- who includes the view
root=$(tree 'ui/MainView.h=// view' 'ui/MainViewToolbar.cpp=#include "MainView.h"' 'ui/SelvaranPluginEditor.h=#include "ui/MainView.h"' \
            'ui/SelvaranPluginEditor.cpp=#include "SelvaranPluginEditor.h"' 'standalone/SelvaranStandaloneWindow.h=#include "ui/MainView.h"' \
            'tests/ui/MainViewTestAccess.h=#include "ui/MainView.h"' 'ui/MainViewContext.h=// context' 'ui/TabStrip.cpp=#include "MainViewContext.h"' \
            'tests/ui/EditorTest.cpp=#include "ui/SelvaranPluginEditor.h"')
expect "the view, the editor, the window and the access header may include the view" 0 "included by the view, the editor" "$scripts/check-view-includes.sh" "$root"
mkdir -p "$root/tools" && printf '#include "ui/MainView.h"\n' > "$root/tools/Page.cpp"
expect "any other file including the view fails" 1 "ui/MainView.h: tools/Page.cpp:1" "$scripts/check-view-includes.sh" "$root"
rm "$root/tools/Page.cpp"
printf '// part\n#include "SelvaranPluginEditor.h"\n' > "$root/ui/PresetWorkflow.cpp"
expect "a part reaching the view through the editor fails" 1 "ui/SelvaranPluginEditor.h: ui/PresetWorkflow.cpp:2" "$scripts/check-view-includes.sh" "$root"

#---- file lengths
root=$(tree 'tools/Short.cpp=// short' 'tests/Long.cpp=// long')
lines 1000 > "$root/tools/Full.cpp"
lines 1200 > "$root/tests/Long.cpp"
expect "1,000 lines pass, and tests may be longer" 0 "no product source file over 1000 lines" "$scripts/check-file-lengths.sh" "$root"

lines 1001 > "$root/tools/Full.cpp"
expect "1,001 lines fail" 1 "tools/Full.cpp: 1001 lines" "$scripts/check-file-lengths.sh" "$root"

root=$(tree 'standalone/app/Deep.h=// deep')
lines 1500 > "$root/standalone/app/Deep.h"
expect "a header in a sub-folder counts" 1 "standalone/app/Deep.h: 1500 lines" "$scripts/check-file-lengths.sh" "$root"

#---- plug-in symbols
root=$(tree 'standalone/Strip.h=class Engine;\nclass TempoStrip : public Base\n{\n};\nnamespace StripLayout\n{\n}')
compile() { c++ -shared -fPIC -x c++ -o "$root/$1.so" - ; }
compile clean <<< 'struct Engine { void getTempoStripWidth(); void TempoStripLayout(); }; void Engine::getTempoStripWidth() {} void Engine::TempoStripLayout() {}'
expect "a binary without the program's classes passes" 0 "none of the standalone program's 2 classes" "$scripts/check-plugin-symbols.sh" "$root/clean.so" "$root"
compile defined <<< 'struct TempoStrip { void tick(); }; void TempoStrip::tick() {}'
expect "a binary defining one of them fails" 1 "TempoStrip::tick()" "$scripts/check-plugin-symbols.sh" "$root/defined.so" "$root"
compile wanted <<< 'namespace StripLayout { int rows(); } int use() { return StripLayout::rows(); }'
expect "a binary that only calls into one of them fails" 1 "StripLayout::rows()" "$scripts/check-plugin-symbols.sh" "$root/wanted.so" "$root"
expect "a missing binary fails" 1 "No plug-in binary" "$scripts/check-plugin-symbols.sh" "$root/none.so" "$root"

if [ "$failures" != 0 ]; then
    echo "$failures source check cases failed"
    exit 1
fi
echo "Source checks: each fails where it should"
