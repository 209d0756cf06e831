# The simulated reader for the tests under Wine: tarvik-sim with its terminal linked
# into the prefix as a COM port, driven through its standard input. Sourced by the test
# scripts; needs SIM, LOG and the script's fail(). Stopped when the script exits.

sim_pid=""
stop_sim() {
    [[ -n $sim_pid ]] || return 0
    echo quit >&"$sim_in" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$sim_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

# Starts the reader with its terminal reachable at $1 (a link in dosdevices); its
# pseudo-terminal's path is left in sim_pty.
start_sim() {
    local link=$1
    coproc SIM_PROC { exec "$SIM" --link-path "$link" 2>>"$LOG"; }
    sim_in=${SIM_PROC[1]}
    sim_out=${SIM_PROC[0]}
    sim_pid=$SIM_PROC_PID
    read -r -t 10 sim_pty <&"$sim_out" || fail "tarvik-sim printed no terminal"
    [[ -L $link ]] || fail "tarvik-sim made no link at $link"
}

# The reader's own view of one line of its configuration.
sim_config_line() {
    echo config >&"$sim_in"
    local line found=""
    while read -r -t 5 line <&"$sim_out"; do
        [[ $line == "$1"* ]] && found=$line
        [[ $line == alarm:* ]] && break
    done
    echo "$found"
}
