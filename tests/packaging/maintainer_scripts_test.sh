#!/usr/bin/env bash
# Runs the package's postinst and postrm against a stand-in udevadm: they
# reload udev's rules when udev runs, succeed when udevadm fails, and leave
# udev alone where it does not run (a chroot, a container).
#
# Where udev runs is told by its control socket under /run, so each case runs
# in a private mount namespace with /run on a scratch file system; that needs
# root. Exits 77 (skipped) where that cannot be had.
set -euo pipefail

scripts=$(realpath "${1:?usage: maintainer_scripts_test.sh DEBIAN_DIR}")

skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root for a private mount namespace"
command -v unshare >/dev/null || skip "unshare not installed"
unshare -m --propagation private true 2>/dev/null || skip "no mount namespace here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in records its arguments and fails when told to.
cat >"$work/bin/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
[ -z "$UDEVADM_FAIL" ]
FAKE
chmod +x "$work/bin/udevadm"

# Runs SCRIPT ARG with udev running or not, and prints the udevadm calls made.
run() { # SCRIPT ARG running|absent fails|works
    local log="$work/calls"
    : >"$log"
    UDEVADM_LOG=$log UDEVADM_FAIL=$([[ $4 == fails ]] && echo 1 || true) \
        PATH="$work/bin:$PATH" timeout 30 unshare -m --propagation private sh -c '
        mount -t tmpfs tmpfs /run
        if [ "$3" = running ]; then
            mkdir /run/udev
            perl -MIO::Socket::UNIX -e "IO::Socket::UNIX->new(Local => shift) or die" \
                /run/udev/control
        fi
        sh "$1" "$2"' sh "$scripts/$1" "$2" "$3" || { echo "exit status $?"; return; }
    paste -sd';' "$log"
}

reload="control --reload-rules;trigger --action=change --subsystem-match=hidraw"
# script | argument | udev | udevadm | calls expected
cases=(
    "postinst|configure|running|works|$reload"
    "postinst|configure|running|fails|$reload"
    "postinst|configure|absent|works|"
    "postinst|abort-upgrade|running|works|"
    "postrm|remove|running|works|$reload"
    "postrm|remove|running|fails|$reload"
    "postrm|remove|absent|works|"
    "postrm|upgrade|running|works|"
)

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r script arg udev udevadm want <<<"$c"
    got=$(run "$script" "$arg" "$udev" "$udevadm")
    if [[ "$got" != "$want" ]]; then
        echo "FAIL: $script $arg (udev $udev, udevadm $udevadm): '$got', expected '$want'"
        failed=1
    fi
done
[[ $failed -eq 0 ]] && echo "maintainer scripts: ${#cases[@]} cases passed"
exit $failed
