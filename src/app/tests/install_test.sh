#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the layout: the program, the skin,
# the icon and a valid desktop entry whose working directory holds "img". With an X
# server at hand (Xvfb), the installed studio is then run end to end from that directory.
#   install_test.sh <build dir> <e2e script> <screenshot.png>
set -euo pipefail
BUILD=$1
E2E=$2
SHOT=$3
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
fail() { echo "install: FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
[ -x "$PREFIX/bin/sonavel" ] || fail "no bin/sonavel"
# The skin table's 59 bitmaps, each with its @2x twin for screens of twice the density.
COUNT=$(find "$PREFIX/share/sonavel/img" -name 'M*.bmp' ! -name '*@2x.bmp' | wc -l)
[ "$COUNT" = 59 ] || fail "share/sonavel/img holds $COUNT bitmaps, not 59"
for BMP in "$PREFIX"/share/sonavel/img/M*.bmp; do
  case "$BMP" in *@2x.bmp) continue ;; esac
  [ -f "${BMP%.bmp}@2x.bmp" ] || fail "share/sonavel/img has no @2x twin of $(basename "$BMP")"
done
[ -f "$PREFIX/share/sonavel/help/index.html" ] || fail "no help page in share/sonavel/help"
[ -f "$PREFIX/share/icons/hicolor/256x256/apps/sonavel.png" ] || fail "no icon"
DESKTOP=$PREFIX/share/applications/sonavel.desktop
[ -f "$DESKTOP" ] || fail "no desktop entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$DESKTOP" || fail "invalid desktop entry"; fi
WORKDIR=$(sed -n 's/^Path=//p' "$DESKTOP")
EXEC=$(sed -n 's/^Exec=//p' "$DESKTOP")
# The song the file manager opens with it is the program's argument.
[ "${EXEC% %f}" != "$EXEC" ] || fail "Exec=$EXEC takes no file"
EXEC=${EXEC% %f}
for TYPE in audio/mpeg audio/x-ms-wma audio/x-wav; do
  grep -q "^MimeType=.*$TYPE;" "$DESKTOP" || fail "the desktop entry does not open $TYPE"
done
[ "$WORKDIR" = "$PREFIX/share/sonavel" ] || fail "Path=$WORKDIR"
[ "$EXEC" = "$PREFIX/bin/sonavel" ] || fail "Exec=$EXEC"
[ -d "$WORKDIR/img" ] || fail "the entry's working directory has no img"
# The tool beside the studio, both with their manual pages and bash completions.
[ -x "$PREFIX/bin/sonavel-mix" ] || fail "no bin/sonavel-mix"
"$PREFIX/bin/sonavel-mix" --version | grep -q '^sonavel-mix [0-9]' || fail "the installed sonavel-mix has no --version"
for PROGRAM in sonavel sonavel-mix; do
  PAGE=$PREFIX/share/man/man1/$PROGRAM.1.gz
  [ -f "$PAGE" ] || fail "no manual page $PROGRAM(1)"
  [ -f "$PREFIX/share/bash-completion/completions/$PROGRAM" ] || fail "no bash completion of $PROGRAM"
  bash -n "$PREFIX/share/bash-completion/completions/$PROGRAM" || fail "the completion of $PROGRAM is no bash"
  if command -v man >/dev/null; then
    WARNINGS=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$PAGE" 2>&1 >/dev/null)
    [ -z "$WARNINGS" ] || fail "$PROGRAM(1): $WARNINGS"
  fi
done
# The FFmpeg codecs are a module the program loads from its prefix's lib/sonavel.
compgen -G "$PREFIX/lib/sonavel/*sonavel_ffmpeg*" >/dev/null || fail "no FFmpeg module in lib/sonavel"
echo "install: layout OK under $PREFIX"

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xsetroot >/dev/null; then
  # Started from a folder without "img": the installed program finds its skin beside itself.
  "$E2E" "$EXEC" "$PREFIX" "$SHOT"
fi
