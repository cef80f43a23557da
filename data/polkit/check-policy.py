#!/usr/bin/env python3
"""Checks the uninstaller's polkit action: well-formed, bound to the installed remover's path,
and never granted without an administrator's authentication."""
import sys
import xml.etree.ElementTree as ET

path, remover = sys.argv[1], sys.argv[2]
actions = ET.parse(path).getroot().findall("action")
errors = []
if len(actions) != 1:
    errors.append(f"expected one action, found {len(actions)}")
for action in actions:
    for key in ("description", "message"):
        if not (action.findtext(key) or "").strip():
            errors.append(f"{action.get('id')}: no {key}")
    defaults = action.find("defaults")
    for key in ("allow_any", "allow_inactive", "allow_active"):
        value = defaults.findtext(key) if defaults is not None else None
        if value != "auth_admin":
            errors.append(f"{action.get('id')}: {key} is {value!r}, not 'auth_admin'")
    exec_paths = [a.text for a in action.findall("annotate")
                  if a.get("key") == "org.freedesktop.policykit.exec.path"]
    if exec_paths != [remover]:
        errors.append(f"{action.get('id')}: exec.path {exec_paths} is not [{remover!r}]")
for e in errors:
    print(e)
sys.exit(1 if errors else 0)
