# Debian package of the suite (cpack -G DEB in the build folder).
#
# Everything is installed at its absolute place (the INK_ROOT tree, the udev, systemd and
# desktop folders), so the package is built from a DESTDIR staging tree.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "inkdriver")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver suite for USB pen tablets and pen displays")
set(CPACK_PACKAGE_CONTACT "inkdriver maintainers <inkdriver@localhost>")
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# Library dependencies come from the binaries themselves (dpkg-shlibdeps over what we link:
# libudev1, libusb-1.0-0, libevdev2, libx11-6, libxrandr2, Qt 6, libplist, minizip, zlib,
# OpenSSL); the rest is what the programs run: xdg-open for documents and URLs.
option(INK_DEB_SHLIBDEPS "Compute the package's library dependencies with dpkg-shlibdeps" ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ${INK_DEB_SHLIBDEPS})
# pkexec: InkRemover asks for administrator rights through polkit.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, adduser, pkexec")
if(NOT INK_DEB_SHLIBDEPS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
    ", libudev1, libusb-1.0-0, libevdev2, libx11-6, libxrandr2, libqt6core6, libqt6gui6"
    ", libqt6widgets6, libqt6dbus6, libqt6network6, libminizip1, zlib1g, libssl3")
endif()

# Maintainer scripts: the settings folder writable by the tablet's users, /usr/bin links to
# the programs that are installed, udev rules applied to tablets already plugged in.
set(INK_PACKAGE_PROGRAMS
  "${INK_ROOT}/${INK_SUPPORT_DIR}/InkHost"
  "${INK_ROOT}/${INK_SUPPORT_DIR}/InkRelay"
  "${INK_ROOT}/${INK_APPS_DIR}/InkRemover"
  "${INK_ROOT}/${INK_APPS_DIR}/inkctl"
  "${INK_ROOT}/${INK_PANE_DIR}/InkPrefs")
set(INK_PACKAGE_PROGRAM_LINES "")
foreach(program ${INK_PACKAGE_PROGRAMS})
  string(APPEND INK_PACKAGE_PROGRAM_LINES "${program}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/postinst @ONLY CONTENT [==[
#!/bin/sh
# inkdriver postinst: settings folder, program links, udev rules.
set -e

INK_ROOT="@INK_ROOT@"
PREFS="$INK_ROOT/@INK_PREFS_DIR@"

if [ "$1" = "configure" ]; then
    # The service rewrites the settings files by rename: the folder must be writable by the
    # tablet's users, new files keep the folder's group (setgid).
    getent group plugdev >/dev/null || addgroup --system plugdev
    mkdir -p "$PREFS"
    chgrp plugdev "$PREFS"
    chmod 2775 "$PREFS"
    # The user settings file is the user's: put the template in place only when it is missing.
    if [ ! -e "$PREFS/pelor.UserSetting.plist" ]; then
        cp "$INK_ROOT/@INK_SUPPORT_DIR@/data/pelor.UserSetting.plist" "$PREFS/pelor.UserSetting.plist"
    fi
    for f in "$PREFS"/*; do
        [ -f "$f" ] || continue
        chgrp plugdev "$f"
        chmod 0664 "$f"
    done

    # Links in /usr/bin to the programs that this package installed.
    while IFS= read -r program; do
        [ -n "$program" ] || continue
        if [ -x "$program" ] && [ ! -d "$program" ]; then
            ln -sfn "$program" "/usr/bin/$(basename "$program")"
        fi
    done <<PROGRAMS
@INK_PACKAGE_PROGRAM_LINES@PROGRAMS

    if command -v udevadm >/dev/null 2>&1; then
        udevadm control --reload-rules || true
        udevadm trigger --subsystem-match=hidraw --subsystem-match=usb \
            --subsystem-match=input --subsystem-match=misc || true
    fi
fi
exit 0
]==])
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/postrm @ONLY CONTENT [==[
#!/bin/sh
# inkdriver postrm: remove the /usr/bin links that point into the suite.
set -e

if [ "$1" = "remove" ] || [ "$1" = "purge" ]; then
    while IFS= read -r program; do
        [ -n "$program" ] || continue
        link="/usr/bin/$(basename "$program")"
        if [ -L "$link" ] && [ "$(readlink "$link")" = "$program" ]; then
            rm -f "$link"
        fi
    done <<PROGRAMS
@INK_PACKAGE_PROGRAM_LINES@PROGRAMS
    if command -v udevadm >/dev/null 2>&1; then
        udevadm control --reload-rules || true
    fi
fi
if [ "$1" = "purge" ]; then
    # The settings folder goes only when no settings file is left in it.
    INK_ROOT="@INK_ROOT@"
    rmdir "$INK_ROOT/@INK_PREFS_DIR@" "$INK_ROOT/Library/Preferences" "$INK_ROOT/Library" \
        "$INK_ROOT" 2>/dev/null || true
fi
exit 0
]==])
file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/packaging/postinst ${CMAKE_CURRENT_BINARY_DIR}/packaging/postrm
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
              WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_BINARY_DIR}/packaging/postinst;${CMAKE_CURRENT_BINARY_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
