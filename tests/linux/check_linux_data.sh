#!/bin/sh
# Checks the Linux data files: the udev rules name exactly the supported tablets, and the
# systemd user units (made for a scratch INK_ROOT) pass systemd's own verification.
# Usage: check_linux_data.sh <source data folder>
set -eu
data="$1"
rules="$data/udev/70-inkdriver.rules"
fail() { echo "FAIL: $*" >&2; exit 1; }

ids=$(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-f]*\)", ATTRS{idProduct}=="\([0-9a-f|]*\)".*/\1 \2/p' "$rules" |
      while read -r vendor products; do
          echo "$products" | tr '|' '\n' | sed "s/^/$vendor:/"
      done | sort | tr '\n' ' ')
expected="3d5b:0001 3d5b:0002 3d5b:0003 3d5b:0004 3d5b:0006 3d5b:1001 3d5b:1002 3d5b:1003 3d5b:1004 5543:0047 5543:004d "
[ "$ids" = "$expected" ] || fail "udev rules name '$ids', expected '$expected'"
for subsystem in hidraw usb input; do
    grep -q "^SUBSYSTEM==\"$subsystem\".*TAG+=\"uaccess\"" "$rules" || fail "no uaccess rule for $subsystem"
done
grep -q '^KERNEL=="uinput".*TAG+="uaccess"' "$rules" || fail "no uaccess rule for /dev/uinput"

if command -v systemd-analyze >/dev/null 2>&1; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    support="Library/Application Support/DEVadozu"
    mkdir -p "$scratch/root/$support" "$scratch/units" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    for program in InkHost InkRelay; do
        printf '#!/bin/sh\n' > "$scratch/root/$support/$program"
        chmod +x "$scratch/root/$support/$program"
        sed -e "s|@INK_ROOT@|$scratch/root|g" -e "s|@INK_SUPPORT_DIR@|$support|g" \
            "$data/systemd/org.inkdriver.$program.service.in" > "$scratch/units/org.inkdriver.$program.service"
        grep -q '^WantedBy=graphical-session.target$' "$scratch/units/org.inkdriver.$program.service" ||
            fail "$program unit is not wanted by graphical-session.target"
    done
    XDG_RUNTIME_DIR="$scratch/runtime" systemd-analyze verify --user \
        "$scratch/units/org.inkdriver.InkHost.service" "$scratch/units/org.inkdriver.InkRelay.service" ||
        fail "systemd-analyze verify"
else
    echo "systemd-analyze not found: units not verified"
fi
grep -q '^Exec="@INK_ROOT@/@INK_PANE_DIR@/InkPrefs"$' "$data/desktop/inkprefs.desktop.in" ||
    fail "desktop entry does not start InkPrefs from the pane folder"
echo "linux data files: ok"
