#!/bin/bash
# Fails when a test that uses the X clipboard may run beside another one
# that does. The display's clipboard is one for every test process on it, so
# such tests take the clipboard lock (tests/CMakeLists.txt): the suites
# named ...OnScreen hold it, and so does every test with "Clipboard" in its
# suite or test name. A test uses the clipboard when its body names it, a
# copy button clicked, or a copy, cut or paste; helpers above a file's first test
# count for each test in the file, and a use in a file without tests fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Any case: the clipboard itself, and the keys of a copy, cut or paste.
named='clipboard|ctrl\+[cvx]([^a-z]|$)'
# A copy button clicked, a text editor's own copy, cut or paste.
acted='Copy[^;]*\.(onClick|triggerClick) *\(|\.(copy|cut|paste) *\( *\)'

# The test main only looks at who owns the clipboard (its check of the lock).
found=$(find tests \( -name '*.cpp' -o -name '*.h' \) ! -path tests/support/TestMain.cpp | sort | xargs awk -v named="$named" -v acted="$acted" '
    function locked(name) { return name ~ /OnScreen\./ || name ~ /Clipboard/ }
    function report(name, where) {
        if (! (name in reported) && ! locked(name))
            print where ": " name " uses the clipboard outside the clipboard lock"
        reported[name] = 1
    }
    FNR == 1 {
        if (helperUse != "" && tests == 0)
            print helperUse ": clipboard use in a file without tests (keep it in the tests that use it)"
        test = ""; helperUse = ""; tests = 0
    }
    /^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\(/ {
        line = $0
        sub (/^[^(]*\([ \t]*/, "", line)
        split (line, parts, /[ \t]*,[ \t]*/)
        name = parts[2]
        sub (/[ \t)].*$/, "", name)
        test = parts[1] "." name
        ++tests
        if (helperUse != "")
            report(test, helperUse)
        next
    }
    tolower($0) ~ named || $0 ~ acted {
        where = FILENAME ":" FNR
        if (test == "") { if (helperUse == "") helperUse = where }
        else report(test, where)
    }
    END {
        if (helperUse != "" && tests == 0)
            print helperUse ": clipboard use in a file without tests (keep it in the tests that use it)"
    }')

if [ -n "$found" ]; then
    echo "Tests that use the clipboard must hold its lock: name them ...OnScreen or with \"Clipboard\":"
    echo "$found"
    exit 1
fi
echo "Clipboard: every test that uses it holds its lock"
