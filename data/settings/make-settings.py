#!/usr/bin/env python3
"""Writes the factory default settings file and the initial user settings file from the
device files in data/devices/, in the exact form libplist writes (so a parse and a write by
the service leave them byte for byte).

    data/settings/make-settings.py        # rewrites both files in place
"""
import ctypes
import ctypes.util
import json
import pathlib
import plistlib

HERE = pathlib.Path(__file__).resolve().parent
DEVICES = HERE.parent / "devices"

# Function codes (docs/actions.md).
LCLICK, RCLICK, MCLICK = 1, 2, 3
RFORWARD, RBACKWARD, KEYBOARD, UNDO, REDO = 5, 6, 7, 8, 9
FINEMODE, MODESWITCH, DISPLAYSWITCH, DIALSWITCH = 20, 21, 22, 23
ZOOMIN, ZOOMOUT = 32, 33
DIAL_KEYBOARD, DIAL_WHEEL, DIAL_ZOOM, DIAL_BRUSHZOOM = 50, 51, 52, 53
SETTINGS_PANE, NOACTION = 98, 99

# This panel reports a fixed display model number of its own.
PANEL_MODEL = {0x004D: 0x1601}


def cell(function, keystroke="", path=""):
    return {"ButtonFunction": function, "KeyStroke": keystroke, "AppPath": path}


def express_keys(count, dials):
    keys = [cell(UNDO), cell(REDO), cell(KEYBOARD, "{SHIFT}"), cell(KEYBOARD, "{CTRL}"),
            cell(KEYBOARD, "{ALT}"), cell(KEYBOARD, "{SPACE}"), cell(MODESWITCH),
            cell(DISPLAYSWITCH), cell(ZOOMIN), cell(ZOOMOUT), cell(KEYBOARD, "b"),
            cell(KEYBOARD, "e"), cell(FINEMODE),
            cell(DIALSWITCH) if dials else cell(KEYBOARD, "{COMMAND}s"),
            cell(SETTINGS_PANE), cell(KEYBOARD, "{COMMAND}{SHIFT}s")]
    return keys[:count]


def soft_keys(count):
    keys = [cell(KEYBOARD, "{F%d}" % n) for n in range(1, 13)]
    keys += [cell(NOACTION)] * 4
    return keys[:count]


def dials(count):
    functions = [cell(DIAL_WHEEL), cell(DIAL_ZOOM), cell(DIAL_BRUSHZOOM),
                 cell(DIAL_KEYBOARD, "{LEFT}&{RIGHT}")]
    return functions * count


def gestures(count):
    named = [("Scroll Up", cell(RFORWARD)), ("Scroll Down", cell(RBACKWARD)),
             ("Zoom In", cell(ZOOMIN)), ("Zoom Out", cell(ZOOMOUT)), ("Tap", cell(RCLICK))]
    out = []
    for name, c in named[:count]:
        entry = {"Name": name}
        entry.update(c)
        out.append(entry)
    return out


def group(prefix, entries):
    return {"%s%02d" % (prefix, k): e for k, e in enumerate(entries)}


def model(device):
    caps = device["capabilities"]
    product = int(device["idProduct"], 16)
    pen_display = device["kind"] == "pen-display"
    d = {
        "ScreenId": 0,
        "TabletMonitorNumber": PANEL_MODEL.get(product, 0) if pen_display else 0,
        "WorkOrientation": 0,
        "TabletWorkMode": 1,
        "MouseRate": 5,
        "PenInfo": {"PressureLeft": 0.0, "PressureMiddleX": 0.5, "PressureMiddleY": 0.5,
                    "PressureRight": 1.0},
        "ScreenMap": {"left": 0, "top": 0, "right": 0, "bottom": 0},
        "WorkArea": {"left": 0, "top": 0, "right": caps["width"], "bottom": caps["height"]},
    }
    if pen_display:
        d["Calibration"] = {"bCalibrated": 0, "kX": 1.0, "kY": 1.0, "kcLX": 1.0, "kcLY": 1.0}
    d["AppList"] = {"CurrentUseCount": 1,
                    "AppID0": {"ApplicationName": "", "ApplicationPath": ""}}
    # Element 0 of the pen buttons is the tip; the side buttons are 1 and 2.
    pen = [cell(LCLICK), cell(RCLICK), cell(MCLICK)][:caps["penButtons"] + 1]
    d["AppID0"] = {
        "PenButtonData": group("PData", pen),
        "HotkeyData": group("KData", express_keys(caps["hotKeys"], caps["dials"])),
        "SoftkeyData": group("KData", soft_keys(caps["softKeys"])),
        "DialData": group("DData", dials(caps["dials"])),
        "TouchData": group("TData", gestures(caps["touchGestures"])),
    }
    return "PL_%04X_%04X" % (int(device["idVendor"], 16), product), d


def canonical(xml):
    """The text libplist writes for this document."""
    lib = ctypes.CDLL(ctypes.util.find_library("plist-2.0"))
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    lib.plist_from_xml.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_void_p]
    lib.plist_to_xml.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.plist_free.argtypes = [ctypes.c_void_p]
    libc.free.argtypes = [ctypes.c_void_p]
    node = ctypes.c_void_p()
    lib.plist_from_xml(xml, len(xml), ctypes.byref(node))
    if not node:
        raise SystemExit("libplist could not read the generated file")
    out = ctypes.c_void_p()
    length = ctypes.c_uint32()
    lib.plist_to_xml(node, ctypes.byref(out), ctypes.byref(length))
    text = ctypes.string_at(out, length.value)
    libc.free(out)
    lib.plist_free(node)
    return text


def main():
    root = {}
    for path in sorted(DEVICES.glob("*.json")):
        key, d = model(json.loads(path.read_text()))
        root[key] = d
    text = canonical(plistlib.dumps(root, sort_keys=False))
    for name in ("pelor.DefaultSetting.plist", "pelor.UserSetting.plist"):
        (HERE / name).write_bytes(text)


if __name__ == "__main__":
    main()
