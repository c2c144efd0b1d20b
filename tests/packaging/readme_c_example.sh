#!/usr/bin/env bash
# The README's C example, built and run by the README's own steps against this build: the
# program and the shell lines are read out of README.md, so a README that drifts from the
# library or the install fails here. The steps run in a scratch folder laid out like the
# checkout after scripts/demo.sh (build/demo being this build) with HOME in scratch, so that
# the install lands there.
#   readme_c_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
. "$source_dir/tests/packaging/common.sh"
need cc pkg-config cmake

work=$scratch/checkout
mkdir -p "$work/build" "$work/examples" "$scratch/home"
readme_fenced_block "The C interface" c "$source_dir/README.md" >"$work/example.c"
[ -s "$work/example.c" ] || fail "no \`\`\`c block under '## The C interface' in README.md"
# The lines after the paragraph that starts "After `scripts/demo.sh`, install the library".
awk '/^After `scripts\/demo.sh`, install the library/ { after = 1; next }
     after && /^    / { print substr($0, 5); inside = 1; next }
     inside { exit }' "$source_dir/README.md" >"$scratch/steps.sh"
grep -q "^cc example.c" "$scratch/steps.sh" || fail "no build steps for example.c in README.md"
echo "--- the README's steps:"
cat "$scratch/steps.sh"
ln -s "$(realpath "$build")" "$work/build/demo"
ln -s "$source_dir/examples/sample.pdf" "$work/examples/sample.pdf"

(cd "$work" && HOME=$scratch/home bash -euo pipefail "$scratch/steps.sh") >"$scratch/out.txt" ||
  { cat "$scratch/out.txt"; fail "the README's steps failed"; }
grep -v '^-- ' "$scratch/out.txt"
grep -qx 'blank pages: \[2,4\]' "$scratch/out.txt" || fail "the example did not list pages 2 and 4"
grep -qx '{"before":4,"after":2,"removed":\[2,4\]}' "$scratch/out.txt" ||
  fail "the example's removal counts are wrong"
[ -n "$(find "$work" -maxdepth 1 -name '*.pdf' -size +0)" ] || fail "the example wrote no copy"

# The pkg-config file must lead into the prefix it was installed under, not the build's.
pc=$(find "$scratch/home" -name leafsift.pc)
[ -n "$pc" ] || fail "the install holds no leafsift.pc"
export PKG_CONFIG_PATH=$(dirname "$pc")
includedir=$(pkg-config --variable=includedir leafsift)
libdir=$(pkg-config --variable=libdir leafsift)
[[ "$(realpath "$includedir")" == "$(realpath "$scratch/home")"/* ]] ||
  fail "leafsift.pc's includedir $includedir is outside the install"
[ -f "$includedir/leafsift.h" ] || fail "no leafsift.h in leafsift.pc's includedir"
[ -f "$libdir/libleafsift.so" ] || fail "no libleafsift.so in leafsift.pc's libdir"
echo "the README's C example builds against the installed library and runs"
