#!/usr/bin/env bash
# Checks the Debian package as a user meets it: installed into this machine with its dependencies (apt, else
# dpkg -i), the tool answers --version and --help, the installed desktop entry, metainfo and manual pages are
# valid, and the installed studio starts offscreen with a song, runs, and closes cleanly on SIGTERM. The package
# is removed afterwards unless --keep is given.
#   scripts/check-package.sh [--keep] [out/sonavel_<version>_amd64.deb]
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KEEP=0
if [ "${1:-}" = --keep ]; then KEEP=1; shift; fi
DEB=${1:-$(ls -t "$ROOT"/out/sonavel_*_amd64.deb 2>/dev/null | head -1)}
[ -f "$DEB" ] || { echo "check-package: no package (scripts/package.sh builds one)" >&2; exit 1; }
SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
failures=0
fail() { echo "check-package: FAIL: $*" >&2; failures=$((failures + 1)); }
WORK=$(mktemp -d)
cleanup() {
  [ "$KEEP" = 1 ] || $SUDO dpkg -r sonavel >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
START=$(date +%s)

# The package's Depends pull what it needs (apt resolves them; dpkg alone only checks them).
if ! $SUDO apt-get install -y -qq --no-install-recommends "$DEB" >"$WORK/apt.log" 2>&1; then
  $SUDO dpkg -i "$DEB" >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/apt.log" "$WORK/dpkg.log" >&2; fail "the package does not install"; exit 1; }
fi
dpkg -s sonavel 2>/dev/null | grep -q '^Status: install ok installed' || fail "dpkg does not list sonavel as installed"
# Nothing the programs link is missing.
for PROGRAM in /usr/bin/sonavel /usr/bin/sonavel-mix /usr/lib/sonavel/*.so*; do
  [ -e "$PROGRAM" ] || { fail "$PROGRAM is not installed"; continue; }
  MISSING=$(ldd "$PROGRAM" 2>&1 | grep 'not found')
  [ -z "$MISSING" ] || fail "$PROGRAM: $MISSING"
done

VERSION=$(dpkg-deb --field "$DEB" Version)
[ "$(sonavel-mix --version)" = "sonavel-mix ${VERSION%%-*}" ] || fail "sonavel-mix --version says $(sonavel-mix --version)"
sonavel-mix --help | grep -q '^usage: sonavel-mix COMMAND' || fail "sonavel-mix --help"
QT_QPA_PLATFORM=offscreen sonavel --version 2>&1 | grep -q "${VERSION%%-*}" || fail "sonavel --version"
# The installed tool works on a file with the installed FFmpeg module.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=2" -ac 2 -c:a libmp3lame "$WORK/song.mp3" &&
  sonavel-mix info "$WORK/song.mp3" | grep -qx 'rate 44100' || fail "sonavel-mix info on an MP3"

desktop-file-validate /usr/share/applications/sonavel.desktop || fail "the installed desktop entry"
grep -q '^Exec=/usr/bin/sonavel %f$' /usr/share/applications/sonavel.desktop || fail "the entry's Exec"
appstreamcli validate --no-net /usr/share/metainfo/io.github.sonavel.Sonavel.metainfo.xml >/dev/null ||
  fail "the installed AppStream metainfo"
for PAGE in sonavel sonavel-mix; do
  [ -f /usr/share/man/man1/$PAGE.1.gz ] || [ -f /usr/share/man/man1/$PAGE.1 ] || fail "no manual page $PAGE(1)"
  [ -f /usr/share/bash-completion/completions/$PAGE ] || fail "no bash completion of $PAGE"
done
for SIZE in 16 22 24 32 48 64 128 256; do
  [ -f /usr/share/icons/hicolor/${SIZE}x${SIZE}/apps/sonavel.png ] || fail "no ${SIZE}px icon"
done

# The studio from a folder of its own with a song given, offscreen: it starts, keeps running, and SIGTERM closes
# it cleanly (status 0, nothing left in its workspace's Temp).
mkdir -p "$WORK/home" "$WORK/run"
(
  cd "$WORK/run" &&
    HOME=$WORK/home XDG_DATA_HOME=$WORK/home/data XDG_CONFIG_HOME=$WORK/home/config QT_QPA_PLATFORM=offscreen \
      exec sonavel "$WORK/song.mp3" >"$WORK/studio.log" 2>&1
) &
STUDIO=$!
sleep 5
if kill -0 "$STUDIO" 2>/dev/null; then
  kill -TERM "$STUDIO"
  for _ in $(seq 50); do kill -0 "$STUDIO" 2>/dev/null || break; sleep 0.2; done
  wait "$STUDIO"
  STATUS=$?
  [ "$STATUS" = 0 ] || fail "the studio ended with status $STATUS on SIGTERM: $(cat "$WORK/studio.log")"
  LEFT=$(find "$WORK/home/data/Sonavel/Temp" -type f 2>/dev/null | head -3)
  [ -z "$LEFT" ] || fail "the studio left $LEFT"
  grep -q 'song.mp3' "$WORK/home/data/Sonavel/Session.json" 2>/dev/null ||
    fail "the studio did not open the song it was given (its session names no song.mp3)"
else
  wait "$STUDIO"
  fail "the installed studio did not keep running (status $?): $(cat "$WORK/studio.log")"
fi

echo "check-package: $(basename "$DEB") checked in $(($(date +%s) - START)) s, $failures failure(s)"
[ "$failures" = 0 ]
