#!/usr/bin/env bash
# Makes the Debian package in a build folder configured with -DCMAKE_INSTALL_PREFIX=/usr and
# checks it without installing it: package.sh BUILD_DIR. Leaves BUILD_DIR/tovrik_<version>_amd64.deb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)

rm -f "$build"/tovrik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tovrik_*_amd64.deb)
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "package: $deb"
failed=0
fail() { echo "package check: $*" >&2; failed=1; }

expected=(
  ./usr/bin/tovrik ./usr/bin/tovrik-board
  ./usr/share/applications/org.tovrik.Tovrik.desktop
  ./usr/share/icons/hicolor/32x32/apps/tovrik.png
  ./usr/share/icons/hicolor/scalable/apps/tovrik.svg
  ./usr/share/metainfo/org.tovrik.Tovrik.metainfo.xml
  ./usr/share/man/man1/tovrik.1.gz ./usr/share/man/man1/tovrik-board.1.gz
  ./etc/xdg/tovrik/ExchList.dat
  ./usr/share/doc/tovrik/copyright ./usr/share/doc/tovrik/changelog.gz
)
for data in "$top"/board/data/*.txt; do expected+=("./usr/share/tovrik/board/$(basename "$data")"); done
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libcurl4 fonts-ipafont-gothic libqt6widgets6 libicu; do
  grep -q "$dependency" <<<"$depends" || fail "Depends has no $dependency: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
# desktop-file-validate passes warnings and hints with status 0: any word from it fails.
report=$(desktop-file-validate "$unpacked"/usr/share/applications/*.desktop 2>&1) || true
[ -z "$report" ] || fail "desktop-file-validate: $report"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >/dev/null ||
  fail "appstreamcli validate --no-net failed"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$report" ] || fail "man $(basename "$page"): $report"
done
answer=$("$unpacked/usr/bin/tovrik" --version) || fail "the packaged tovrik --version failed"
[ "$answer" = "tovrik $version" ] || fail "the packaged tovrik --version said \"$answer\""
"$unpacked/usr/bin/tovrik-board" --help | grep -q "^usage: tovrik-board" ||
  fail "the packaged tovrik-board --help said no usage"
# Warnings are listed, errors fail.
report=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian found errors"
grep -v "running with root privileges" <<<"$report" || true

[ "$failed" -eq 0 ] && echo "package check: passed"
exit "$failed"
