#!/bin/sh
# tarvik --port with paths that are not terminals: refused at start with a message and
# status 2, and nothing is written into them.
set -u
tarvik=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
printf 'notes\n' > "$dir/notes.txt"
mkfifo "$dir/fifo" || exit 1
for port in "$dir/notes.txt" "$dir/fifo" "$dir" /dev/null; do
    QT_QPA_PLATFORM=offscreen timeout 20 "$tarvik" --port "$port" 2> "$dir/err" > /dev/null
    rc=$?
    if [ "$rc" -ne 2 ]; then
        echo "$port: exit status $rc, expected 2"
        exit 1
    fi
    if ! grep -q "'$port' is not a serial port" "$dir/err"; then
        echo "$port: message missing:"
        cat "$dir/err"
        exit 1
    fi
done
if [ "$(cat "$dir/notes.txt")" != notes ]; then
    echo "the file was changed"
    exit 1
fi
