#!/usr/bin/env bash
# tarvikctl.exe under Wine against the simulated reader, whose pseudo-terminal is COM23
# in Wine's prefix. Run by scripts/build-windows.sh, which sets WINE, SIM, TARVIKCTL,
# WORK, LOG and WINEPREFIX and keeps a wineserver running. Every Wine call is bounded.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${WINE:?}" "${SIM:?}" "${TARVIKCTL:?}" "${WORK:?}" "${LOG:?}" "${WINEPREFIX:?}"

port=COM23
link=$WINEPREFIX/dosdevices/com23
dir=$WORK/e2e
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"  # Wine starts the tool in this folder; files are named relative to it

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The reader: its terminal becomes COM23 through --link-path; commands go to its stdin.
# shellcheck source=wine_sim.sh
source "$here/wine_sim.sh"
start_sim "$link"
echo "simulated reader on $sim_pty as $port"

# Runs the tool; its output lands in out and err, its exit status in status.
status=0
tool() {
    status=0
    timeout -k 5 90 "$WINE" "$TARVIKCTL" "$@" >out 2>err || status=$?
}
expect_status() {
    [[ $status -eq $1 ]] || fail "tarvikctl.exe $2: exit status $status, expected $1; stderr: $(cat err)"
}
expect_out() {
    grep -qF -- "$1" out || fail "tarvikctl.exe $2: no '$1' in its output: $(cat out)"
}

tool --port "$port" show
expect_status 0 show
expect_out "Card format:  ISO" show
expect_out "Buzzer:       on" show

tool --port "$port" set buzzer off
expect_status 0 "set buzzer off"
[[ $(sim_config_line "buzzer:") == "buzzer: off" ]] || fail "the reader's buzzer is not off"

tool --port "$port" export saved.json
expect_status 0 export
grep -q '"buzzer": false' saved.json || fail "export: $(cat saved.json)"
sed -e 's/"card_format": "iso"/"card_format": "aamva"/' -e 's/"buzzer": false/"buzzer": true/' \
    saved.json >changed.json
grep -q '"card_format": "aamva"' changed.json || fail "could not edit the exported file"
tool --port "$port" import changed.json
expect_status 0 import
[[ $(sim_config_line "card format:") == "card format: AAMVA" ]] || fail "import: format not set"
[[ $(sim_config_line "buzzer:") == "buzzer: on" ]] || fail "import: buzzer not set"
tool --port "$port" --json show
expect_status 0 "--json show"
expect_out '"card_format": "aamva"' "--json show"

tool --port "$port" import missing.json
expect_status 2 "import of a missing file"

# watch: the reader swipes until the tool has caught one card.
card=";0123456789012?"
(
    status=0
    timeout -k 5 90 "$WINE" "$TARVIKCTL" --port "$port" watch --count 1 >watch.out \
        2>watch.err || status=$?
    echo "$status" >watch.status
) &
watcher=$!
for _ in $(seq 120); do
    [[ -e watch.status ]] && break
    echo "swipe $card" >&"$sim_in"
    sleep 0.5
done
wait "$watcher" || true
[[ -e watch.status ]] || fail "watch did not end"
[[ $(cat watch.status) -eq 0 ]] || fail "watch: exit status $(cat watch.status): $(cat watch.err)"
grep -qF -- "<- - - - - 0001 - - - - ->" watch.out || fail "watch: no card block: $(cat watch.out)"
grep -qF -- "0123456789012" watch.out || fail "watch: card text missing: $(cat watch.out)"
if grep -qF -- "0123456789012" watch.err; then
    fail "watch: card data on stderr"
fi

tool --port COM42 show
expect_status 3 "show on a missing port"
grep -qF "cannot open COM42: no such device" err || fail "missing port: $(cat err)"

tool --port NUL show
expect_status 3 "show on the null device"
grep -qF "NUL is not a serial port" err || fail "null device: $(cat err)"

# Wine shows no HID devices: the USB search finds nothing, as it should.
tool --usb show
expect_status 3 "show over USB"
grep -qF "no Tarvik reader found on USB" err || fail "USB: $(cat err)"

tool list
expect_status 0 list
expect_out "Serial ports:" list

echo "tarvikctl.exe end-to-end: all checks passed"
