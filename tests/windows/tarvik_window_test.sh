#!/usr/bin/env bash
# tarvik.exe under Wine on an X display: its controls against the template table, its
# keys and command line, then whole sessions over COM (tarvik-sim on a pseudo-terminal
# mapped to COM23) and over USB (--simulate), driven by window_probe.exe. Pictures of
# the window, the About box and Card details go to SHOTS. Run by scripts/build-windows.sh,
# which sets WINE, SIM, TARVIK, PROBE, WORK, LOG, SHOTS, WINEPREFIX and DISPLAY and keeps
# a wineserver running. Every Wine call is bounded.
set -euo pipefail
: "${WINE:?}" "${SIM:?}" "${TARVIK:?}" "${PROBE:?}" "${WORK:?}" "${LOG:?}" "${SHOTS:?}"
: "${WINEPREFIX:?}" "${DISPLAY:?}"

port=COM23
link=$WINEPREFIX/dosdevices/com23
dir=$WORK/window
rm -rf "$dir"
mkdir -p "$dir" "$SHOTS"
cd "$dir"
exe="Z:${TARVIK//\//\\}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

sim_pid=""
stop_sim() {
    [[ -n $sim_pid ]] || return 0
    echo quit >&"${SIM_PROC[1]}" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$sim_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

# The reader's own view of one line of its configuration.
sim_config_line() {
    echo config >&"${SIM_PROC[1]}"
    local line found=""
    while read -r -t 5 line <&"${SIM_PROC[0]}"; do
        [[ $line == "$1"* ]] && found=$line
        [[ $line == alarm:* ]] && break
    done
    echo "$found"
}

# Runs the probe and answers its requests: SHOT NAME GEOMETRY (a picture of that part
# of the screen), SWIPE (a card through the simulated reader), TRACK2-OFF (the reader
# has track 2 off now).
probe() {
    local name=$1
    shift
    mkfifo "$name.in"
    local in line status=""
    exec {in}<>"$name.in"
    while IFS= read -r line; do
        line=${line%$'\r'}
        case $line in
            SHOT\ *)
                read -r _ shot geometry <<<"$line"
                import -window root -crop "$geometry" +repage "$SHOTS/tarvik-$shot.png" \
                    2>>"$LOG" || echo "no picture of $shot" >&2
                echo >&"$in"
                ;;
            SWIPE)
                echo "swipe %B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?" \
                    >&"${SIM_PROC[1]}"
                ;;
            TRACK2-OFF)
                if [[ -n $sim_pid ]]; then
                    [[ $(sim_config_line "track 2:") == "track 2: disabled" ]] ||
                        fail "$name: the reader's track 2 is not off"
                fi
                ;;
            EXIT\ *) status=${line#EXIT } ;;
            *) echo "$line" ;;
        esac
    done < <(
        timeout -k 5 240 "$WINE" "$PROBE" "$@" <"$name.in" 2>"$name.err"
        echo "EXIT $?"
    )
    exec {in}>&-
    [[ $status == 0 ]] || fail "$name: $(cat "$name.err")"
    echo "ok: $name"
}

probe layout layout "$exe"
probe options options "$exe"
probe usb usb "$exe"

coproc SIM_PROC { exec "$SIM" --link-path "$link" 2>>"$LOG"; }
sim_pid=$SIM_PROC_PID
read -r -t 10 pty <&"${SIM_PROC[0]}" || fail "tarvik-sim printed no terminal"
echo "simulated reader on $pty as $port"
probe com com "$exe" "$port"
