#!/usr/bin/env bash
# The Debian package cpack builds from this build: unpacked into a scratch root it holds the
# tool, which runs from there, the library with its soname links, the header, a pkg-config file
# that finds that root, the man page and the completion; its control fields are filled in.
#   deb_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source_dir=$2
version=$3
. "$source_dir/tests/packaging/common.sh"
need cmake cpack dpkg-deb dpkg-shlibdeps pkg-config strip

# cpack would first build every target of the tree (its "preinstall" step), tests and all; a
# test must not build, so the install rules run here into a staged /usr and cpack packs that
# with the project's own package settings.
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr --strip >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install into the staging folder failed"; }
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
  -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$scratch/stage;." \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb')
[ -n "$deb" ] || { cat "$scratch/cpack.log"; fail "cpack wrote no .deb"; }
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for path in usr/bin/leafsift usr/include/leafsift.h usr/share/man/man1/leafsift.1 \
            usr/share/bash-completion/completions/leafsift; do
  [ -f "$root/$path" ] || fail "the package has no /$path"
done
pc=$(find "$root/usr" -name leafsift.pc)
[ -n "$pc" ] || fail "the package has no leafsift.pc"
libdir=$(dirname "$(dirname "$pc")")
[ -f "$libdir/libleafsift.so.$version" ] || fail "the package has no libleafsift.so.$version"
[ "$(readlink "$libdir/libleafsift.so.${version%%.*}")" = "libleafsift.so.$version" ] ||
  fail "the package has no soname link libleafsift.so.${version%%.*}"
[ -L "$libdir/libleafsift.so" ] || fail "the package has no link libleafsift.so"

# The pkg-config file carries no build-time prefix: read in the unpacked root it names that root.
includedir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=includedir leafsift)
[ "$(realpath "$includedir")" = "$(realpath "$root/usr/include")" ] ||
  fail "leafsift.pc's includedir is $includedir, not the package's usr/include"
grep -q '^prefix=\${pcfiledir}/' "$pc" || fail "leafsift.pc's prefix is fixed: $(grep ^prefix= "$pc")"

"$root/usr/bin/leafsift" --version | tee "$scratch/version"
grep -qF "$version" "$scratch/version" || fail "--version does not say $version"
LD_LIBRARY_PATH=$libdir "$root/usr/bin/leafsift" detect "$source_dir/examples/sample.pdf" |
  tee "$scratch/detect"
grep -qF 'sample.pdf' "$scratch/detect" || fail "the packaged tool did not answer for the sample"

fields=$(dpkg-deb -f "$deb" Package Version Maintainer Architecture Depends Description)
echo "$fields"
grep -qx "Package: leafsift" <<<"$fields" || fail "the package is not named leafsift"
grep -qx "Version: $version" <<<"$fields" || fail "the package's version is not $version"
grep -q "^Maintainer: ." <<<"$fields" || fail "the package names no maintainer"
grep -q "^Depends: .*libc6" <<<"$fields" || fail "the package does not depend on libc6"
grep -q "^Depends: .*libstdc++6" <<<"$fields" || fail "the package does not depend on libstdc++6"
echo "the package holds what it should and its tool runs"
