#!/usr/bin/env bash
# Runs the real udev rules engine (udevadm test) over a mocked sysfs tree of the
# reader's interfaces and of look-alike devices, and checks that only the
# reader's configuration interface gets the seat's uaccess tag.
#
# udevadm test writes device links and database entries, so it runs in a private
# mount namespace with /dev, /run and /etc/udev on scratch file systems; that
# needs root. Exits 77 (skipped) where that cannot be had.
set -euo pipefail

rules=${1:?usage: udev_rule_test.sh RULES_FILE}
rules=$(realpath "$rules")

skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root for a private mount namespace"
for tool in udevadm umockdev-run unshare; do
    command -v "$tool" >/dev/null || skip "$tool not installed"
done
unshare -m --propagation private true 2>/dev/null || skip "no mount namespace here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One USB device with one HID interface and its hidraw node, in umockdev's
# format (the device first, then its parents).
write_device() { # FILE VENDOR PRODUCT RELEASE INTERFACE
    local usb=/devices/pci0000:00/0000:00:14.0/usb1/1-1
    local intf=$usb/1-1:1.$((10#$5))
    local hid=$intf/0003:$2:$3.0001
    cat >"$1" <<DEV
P: $hid/hidraw/hidraw0
N: hidraw0
E: DEVNAME=/dev/hidraw0
E: MAJOR=243
E: MINOR=0
E: SUBSYSTEM=hidraw

P: $hid
E: DRIVER=hid-generic
E: HID_ID=0003:0000$2:0000$3
E: SUBSYSTEM=hid

P: $intf
E: DEVTYPE=usb_interface
E: DRIVER=usbhid
E: SUBSYSTEM=usb
A: bInterfaceClass=03
A: bInterfaceNumber=$5

P: $usb
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
A: idVendor=$2
A: idProduct=$3
A: bcdDevice=$4

P: /devices/pci0000:00/0000:00:14.0/usb1
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
A: idVendor=1d6b
A: idProduct=0002

P: /devices/pci0000:00/0000:00:14.0
E: SUBSYSTEM=pci
DEV
    echo "/sys$hid/hidraw/hidraw0"
}

# Prints udevadm's account of the add event for the device described in FILE,
# with only this rules file installed beside the system's.
udev_test() { # FILE SYSPATH
    unshare -m --propagation private bash -s "$rules" "$1" "$2" "$work" <<'NS'
set -euo pipefail
rules=$1 device=$2 syspath=$3 work=$4
mkdir -p "$work/dev"
mount --rbind /dev "$work/dev"
mount -t tmpfs tmpfs /dev
for node in null zero random urandom; do
    touch "/dev/$node"
    mount --bind "$work/dev/$node" "/dev/$node"
done
# umockdev stands a pseudo-terminal in for each device node.
mkdir /dev/pts
mount --rbind "$work/dev/pts" /dev/pts
ln -s pts/ptmx /dev/ptmx
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /etc/udev
mkdir /etc/udev/rules.d
cp "$rules" /etc/udev/rules.d/
timeout 30 umockdev-run -d "$device" -- udevadm test --action=add "$syspath" 2>&1
NS
}

# name | vendor | product | release | interface | granted
cases=(
    "configuration interface|5689|1126|0200|01|yes"
    "keyboard interface|5689|1126|0200|00|no"
    "another vendor|5688|1126|0200|01|no"
    "another product|5689|1127|0200|01|no"
    "another release|5689|1126|0300|01|no"
)

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r name vendor product release interface want <<<"$c"
    file="$work/device.umockdev"
    syspath=$(write_device "$file" "$vendor" "$product" "$release" "$interface")
    out=$(udev_test "$file" "$syspath") || {
        echo "FAIL: $name: udevadm test failed:"
        echo "$out" | tail -n 20
        failed=1
        continue
    }
    if ! grep -q "^Reading rules file: /etc/udev/rules.d/$(basename "$rules")" <<<"$out"; then
        echo "FAIL: $name: udevadm did not read the rules file"
        failed=1
        continue
    fi
    got=no
    grep -Eq '^(CURRENT_)?TAGS=.*:uaccess:' <<<"$out" && got=yes
    if [[ "$got" != "$want" ]]; then
        echo "FAIL: $name (vendor $vendor product $product release $release" \
            "interface $interface): uaccess granted: $got, expected: $want"
        grep -E '^(TAGS|CURRENT_TAGS|TARVIK_READER)=' <<<"$out" || true
        failed=1
    else
        echo "ok: $name: uaccess $got"
    fi
done
[[ $failed -eq 0 ]] && echo "udev rule: ${#cases[@]} cases passed"
exit $failed
