#!/usr/bin/env bash
# Every option and command that a program's --help names is described in its
# manual page, so the pages keep up with the programs.
set -euo pipefail

mandir=${1:?usage: man_pages_test.sh MAN_DIR TARVIK TARVIKCTL TARVIK_SIM}
tarvik=$2 tarvikctl=$3 sim=$4

# Options (--name) and the names listed under "Subcommands:" or "Commands on
# stdin" in a help text.
names() {
    grep -oE -- '--[a-z0-9][a-z0-9-]*' <<<"$1" || true
    awk '/^(Subcommands:|Commands on stdin)/ {list = 1; next}
         /^[^ ]/ {list = 0}
         list && /^  [a-z]/ {print $1}' <<<"$1"
}

failed=0
check() { # PAGE HELP...
    local page="$mandir/$1.1" help name
    shift
    help=$(printf '%s\n' "$@")
    for name in $(names "$help" | sort -u); do
        # In groff source a hyphen is written \-.
        if ! grep -qF -- "${name//-/\\-}" "$page"; then
            echo "FAIL: $(basename "$page") does not describe '$name'"
            failed=1
        fi
    done
}

export QT_QPA_PLATFORM=offscreen
check tarvik "$(timeout 30 "$tarvik" --help 2>/dev/null)"
check tarvik-sim "$(timeout 30 "$sim" --help)"
check tarvikctl "$(timeout 30 "$tarvikctl" --help)" \
    "$(timeout 30 "$tarvikctl" set --help)" \
    "$(timeout 30 "$tarvikctl" set affixes --help)" \
    "$(timeout 30 "$tarvikctl" watch --help)" \
    "$(timeout 30 "$tarvikctl" test --help)"

[[ $failed -eq 0 ]] && echo "manual pages describe every option and command"
exit $failed
