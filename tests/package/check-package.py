#!/usr/bin/env python3
"""Builds the Debian package from the build folder and checks that every program, data file and
system file is in it at its installed place, and that the package asks for what the programs
run at run time."""
import os
import subprocess
import sys
import tempfile

build, root = sys.argv[1], sys.argv[2]
support = f"{root}/Library/Application Support/DEVadozu"
expected = [
    f"{support}/InkHost",
    f"{support}/InkRelay",
    f"{support}/data/devices/3d5b_0001.json",
    f"{root}/Applications/DEVadozu/InkRemover",
    f"{root}/Applications/DEVadozu/inkctl",
    f"{root}/Library/PreferencePanes/InkPrefs.prefPane/InkPrefs",
    f"{root}/Library/Preferences/DEVadozu/pelor.DefaultSetting.plist",
    "/usr/lib/systemd/user/org.inkdriver.InkHost.service",
    "/usr/lib/systemd/user/org.inkdriver.InkRelay.service",
    "/usr/lib/udev/rules.d/70-inkdriver.rules",
    "/usr/share/applications/inkprefs.desktop",
    "/usr/share/polkit-1/actions/org.inkdriver.remover.policy",
]
with tempfile.TemporaryDirectory() as out:
    run = subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=build, capture_output=True,
                         text=True)
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        sys.exit(1)
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    if len(debs) != 1:
        print("expected one package, found", debs)
        sys.exit(1)
    deb = os.path.join(out, debs[0])
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True).stdout
    names = subprocess.run(["tar", "-t"], input=listing, capture_output=True).stdout.decode()
    files = {n[1:] if n.startswith("./") else n for n in names.splitlines()}
    files = {"/" + f.lstrip("/") for f in files}
    control = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                             text=True).stdout
    scripts = subprocess.run(["dpkg-deb", "-I", deb], capture_output=True, text=True).stdout

errors = [f"missing: {p}" for p in expected if p not in files]
for dependency in ("pkexec", "xdg-utils"):
    if dependency not in control:
        errors.append(f"Depends lacks {dependency}: {control.strip()}")
for script in ("postinst",):
    if script not in scripts:
        errors.append(f"no {script} script")
for e in errors:
    print(e)
sys.exit(1 if errors else 0)
