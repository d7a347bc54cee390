#!/usr/bin/env bash
# Fails when the program carries code that only the build tools or the tests use: the
# stored designs' text form and form-data writer (they belong in designtext), failure
# injection and the queries only tests ask (in fwtesting). Looks at the program's symbol
# table, so it needs a program that was not stripped.
#   check-shipped-code.sh <nm> <program>
set -euo pipefail
nm=$1
program=$2

fail() { echo "check-shipped-code: $*" >&2; exit 1; }
symbols=$("$nm" -C "$program") || fail "$nm cannot read $program"
# Without the runtime reader's name there is nothing to judge by (a stripped program).
grep -q 'fw::ReadFormData' <<<"$symbols" || fail "$program has no symbol table to check"

carried=$(grep -E 'fw::(ParseDesignText|WriteFormData|PictureEntry)\(|TextParser::|fw::(win::)?testing::|fw::win::(EqualRgn|PtInRegion|LiveRegionCount)\(' <<<"$symbols" || true)
if [[ -n $carried ]]; then
  {
    echo "check-shipped-code: $program carries code that only the design compiler or the tests use:"
    sed 's/^[0-9a-fA-F]* *[A-Za-z] /    /' <<<"$carried" | sort -u
    echo "The design text and form-data writer go into designtext (tools/dfmc/designtext.*),"
    echo "failure injection and test-only queries into fwtesting (framework/testing/); the"
    echo "program links neither."
  } >&2
  exit 1
fi
echo "check-shipped-code: $program carries no design compiler or test code"
