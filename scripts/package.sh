#!/usr/bin/env bash
# Builds the Debian package out/sonavel_<version>_<arch>.deb: a release build installed under /usr into a staging
# folder, its Depends found by dpkg-shlibdeps in the programs and the FFmpeg module (with what they load without
# linking it named by hand), packed by dpkg-deb, then checked by lintian (an error fails the build).
#   scripts/package.sh              build the package
#   SONAVEL_PACKAGE_JOBS=N          parallel build jobs (default 2)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/package
OUT=$ROOT/out
JOBS=${SONAVEL_PACKAGE_JOBS:-2}
cd "$ROOT"

"$ROOT/scripts/install-deps.sh"
for TOOL in dpkg-shlibdeps dpkg-deb lintian; do
  command -v "$TOOL" >/dev/null || { echo "package: $TOOL is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

# Only what the package holds is built: the studio, the tool and the FFmpeg module (the install then builds
# nothing else).
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSONAVEL_TESTS=OFF \
  -DSONAVEL_BENCHMARKS=OFF -DSONAVEL_PACKAGE=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
nice -n 10 cmake --build "$BUILD" -j"$JOBS" --target sonavel sonavel-mix sonavel_ffmpeg

STAGE=$BUILD/stage
rm -rf "$STAGE"
DESTDIR=$STAGE cmake --install "$BUILD" --strip >/dev/null
# Owner-writable, world-readable, as dpkg and lintian expect whatever this machine's umask.
find "$STAGE" -type d -exec chmod 0755 {} +
find "$STAGE" -type f -exec chmod go-w {} +

VERSION=$(sed -n 's/^project(Sonavel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
ARCH=$(dpkg --print-architecture)
# dpkg-shlibdeps reads the libraries each program links (the FFmpeg module's included) and names their packages.
SHLIBS=$(
  cd "$BUILD" && mkdir -p debian && : >debian/control &&
    dpkg-shlibdeps -O -e"$STAGE/usr/bin/sonavel" -e"$STAGE/usr/bin/sonavel-mix" \
      $(find "$STAGE/usr/lib/sonavel" -name '*.so*' -printf ' -e%p') 2>/dev/null
)
SHLIBS=${SHLIBS#shlibs:Depends=}
# Loaded, not linked: Qt's screen plugins (xcb, wayland), the Chinese of Qt's own dialogs, a font with Chinese
# characters.
DEPENDS="$SHLIBS, qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-zenhei | fonts-noto-cjk | fonts-wqy-microhei"
SIZE=$(du -sk --apparent-size "$STAGE/usr" | cut -f1)
mkdir -p "$STAGE/DEBIAN"
sed -e "s/@VERSION@/$VERSION/" -e "s/@ARCH@/$ARCH/" -e "s/@SIZE@/$SIZE/" -e "s/@DEPENDS@/$DEPENDS/" \
  data/debian/control.in >"$STAGE/DEBIAN/control"
(cd "$STAGE" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
chmod 0644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

mkdir -p "$OUT"
DEB=$OUT/sonavel_${VERSION}_${ARCH}.deb
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null

# lintian: errors fail the package; warnings are shown.
lintian --fail-on error "$DEB"
echo "package: $DEB"
dpkg-deb --field "$DEB" Package Version Architecture Depends
