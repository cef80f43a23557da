#!/usr/bin/env python3
"""Writes data/layout_panel.plist, the settings GUI's panel layout: where the Function tab's
sub-pages put the action pop-up of every express key, soft key, dial function and touch
gesture of each model that has any.

    data/make-layout.py        # rewrites data/layout_panel.plist in place

A sub-page is 680 x 340 points; frames are in a y-up system with the origin at the page's
bottom-left corner. "left"/"top" are the frame's origin (x, y), "right"/"bottom" are x + w and
y + h. From a frame the page derives (docs/layout-panel.md):
  name label   (x - 30, y - 5, 30, h), dials and gestures (x - 50, y - 5, 40, h)
  detail text  (x + 10, y - h, w, h), just below the pop-up
  dial box     (x0 - 50, y3, w0 + 150, y0 - y3 + 140) from a dial's first and fourth frame
so a pop-up with its label and detail text takes the band y - h .. y + h.

The counts come from the device files; the gesture names from the factory defaults.
The picture of each page (InkPrefs/src/FunctionArtwork.cpp) is drawn from this file.
"""
import json
import pathlib
import plistlib

HERE = pathlib.Path(__file__).resolve().parent
DEVICES = HERE / "devices"
DEFAULTS = HERE / "settings" / "pelor.DefaultSetting.plist"
OUT = HERE / "layout_panel.plist"

PAGE_W, PAGE_H = 680, 340
MARGIN = 6  # free band at the page's top and bottom edges

KEY_W = 130    # express-key, soft-key and gesture pop-ups
DIAL_W = 120   # dial pop-ups (their box adds 150)
DIAL_H = 22
DIAL_PITCH = 48
DIAL_Y3 = 38   # fourth pop-up of a dial; its detail text ends 16 points above the page bottom

# Pop-up x for a column on the left / right of the drawn tablet. Keys: label 30 to the left,
# detail text 10 past the right edge. Gestures: a 40-point label 50 to the left.
KEY_X = {"left": 40, "right": 536}
TOUCH_X = {"left": 60, "right": 536}
DIAL_X = {"left": 56, "right": 454}  # boxes 6..276 and 404..674

# Where the controls sit on each model, seen from the front: "left", "right" or "split"
# (the first half of the keys on the left, the rest on the right); one side per dial.
MODELS = {
    (0x3D5B, 0x0002): {"keys": "left", "dials": ["left"]},                   # Pen Tablet M
    (0x3D5B, 0x0003): {"keys": "left", "dials": ["left", "right"]},          # Pen Tablet L
    (0x3D5B, 0x0004): {"keys": "left", "touch": "left"},                     # Pen Tablet Pro M
    (0x3D5B, 0x0006): {"keys": "split", "soft": "split",
                       "dials": ["left", "right"]},                          # Pen Tablet XL
    (0x3D5B, 0x1001): {"keys": "left"},                                      # Pen Display 13
    (0x3D5B, 0x1002): {"keys": "left", "dials": ["left"]},                   # Pen Display 16
    (0x3D5B, 0x1003): {"keys": "split", "dials": ["left", "right"]},         # Pen Display 22
    (0x3D5B, 0x1004): {"keys": "split", "soft": "left", "dials": ["left", "right"],
                       "touch": "right"},                                    # Pen Display 24 Pro
    (0x5543, 0x0047): {"keys": "left", "dials": ["left"]},                   # Pen Display 12 Pro
    (0x5543, 0x004D): {"keys": "left"},                                      # Pen Display 13 Pro
}

FALLBACK_GESTURES = ["Scroll Up", "Scroll Down", "Zoom In", "Zoom Out", "Tap", "Rotate Left",
                     "Rotate Right", "Swipe Left", "Swipe Right", "Two-Finger Tap",
                     "Three-Finger Tap", "Press", "Double Tap"]


def column(n):
    """y origins of n pop-ups stacked top to bottom and centred on the page, and their height.
    Eight rows only fit with 20-point pop-ups (8 x 40 of 328 points)."""
    h = 22 if n <= 7 else 20
    if n > 8 or n < 1:
        raise SystemExit("a column holds 1 to 8 pop-ups, not %d" % n)
    gap = min(14, (PAGE_H - 2 * MARGIN - n * 2 * h) // (n - 1)) if n > 1 else 0
    span = n * 2 * h + (n - 1) * gap
    top = (PAGE_H + span) // 2
    return [top - h - i * (2 * h + gap) for i in range(n)], h


def frame(x, y, w, h):
    return {"left": x, "top": y, "right": x + w, "bottom": y + h}


def sides(n, placement):
    """Side of each of n controls: one column, or the first half left and the rest right."""
    if placement == "split":
        first = (n + 1) // 2
        return ["left"] * first + ["right"] * (n - first)
    return [placement] * n


def key_group(prefix, n, placement, xs, names=None):
    group = {}
    per_side = sides(n, placement)
    for side in ("left", "right"):
        indexes = [i for i in range(n) if per_side[i] == side]
        if not indexes:
            continue
        ys, h = column(len(indexes))
        for i, y in zip(indexes, ys):
            entry = frame(xs[side], y, KEY_W, h)
            if names is not None:
                entry["Name"] = names[i]
            group["%s%02d" % (prefix, i)] = entry
    return group


def dial_group(dial_sides):
    group = {}
    for d, side in enumerate(dial_sides):
        for f in range(4):
            y = DIAL_Y3 + (3 - f) * DIAL_PITCH
            group["D%02d" % (4 * d + f)] = frame(DIAL_X[side], y, DIAL_W, DIAL_H)
    return group


def gesture_names(key, count, defaults):
    touch = defaults.get(key, {}).get("AppID0", {}).get("TouchData", {})
    names = []
    for i in range(count):
        name = touch.get("TData%02d" % i, {}).get("Name")
        names.append(name if name else FALLBACK_GESTURES[i])
    return names


def device_layout(device, defaults):
    caps = device["capabilities"]
    vid, pid = int(device["idVendor"], 16), int(device["idProduct"], 16)
    key = "PL_%04X_%04X" % (vid, pid)
    counts = (caps["hotKeys"], caps["softKeys"], caps["dials"], caps["touchGestures"])
    if not any(counts):
        return key, None
    where = MODELS.get((vid, pid))
    if where is None:
        raise SystemExit("%s (%s) has controls but no placement in MODELS" % (key, device["name"]))
    layout = {}
    if caps["hotKeys"]:
        layout["HOTKEY"] = key_group("HK", caps["hotKeys"], where["keys"], KEY_X)
    if caps["softKeys"]:
        layout["SOFTKEY"] = key_group("SK", caps["softKeys"], where["soft"], KEY_X)
    if caps["dials"]:
        if len(where["dials"]) != caps["dials"]:
            raise SystemExit("%s: %d dials, %d placed" % (key, caps["dials"], len(where["dials"])))
        layout["DIAL"] = dial_group(where["dials"])
    if caps["touchGestures"]:
        names = gesture_names(key, caps["touchGestures"], defaults)
        layout["TOUCH"] = key_group("T", caps["touchGestures"], where["touch"], TOUCH_X, names)
    return key, layout


def main():
    defaults = plistlib.loads(DEFAULTS.read_bytes()) if DEFAULTS.exists() else {}
    root = {}
    for path in sorted(DEVICES.glob("*.json")):
        key, layout = device_layout(json.loads(path.read_text()), defaults)
        if layout is not None:
            root[key] = layout
    OUT.write_bytes(plistlib.dumps(root, sort_keys=True))


if __name__ == "__main__":
    main()
