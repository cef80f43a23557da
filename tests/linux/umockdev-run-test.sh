#!/bin/sh
# Runs a test program with the umockdev preload. Under AddressSanitizer the preload comes
# before the sanitizer runtime in the library list, which ASan refuses unless told otherwise.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
