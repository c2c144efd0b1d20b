#!/usr/bin/env bash
# The README's C example, built as the README says against this build installed into a scratch
# prefix: the program is read out of README.md, so a README that drifts from the library fails.
#   readme_c_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
. "$source_dir/tests/packaging/common.sh"
need cc pkg-config cmake

readme_fenced_block "The C interface" c "$source_dir/README.md" >"$scratch/example.c"
[ -s "$scratch/example.c" ] || fail "no \`\`\`c block under '## The C interface' in README.md"

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }
pc=$(find "$scratch/prefix" -name leafsift.pc)
[ -n "$pc" ] || fail "the install holds no leafsift.pc"
export PKG_CONFIG_PATH=$(dirname "$pc")

# The pkg-config file must point into the prefix it was installed under.
prefix=$(realpath "$(pkg-config --variable=prefix leafsift)")
[ "$prefix" = "$(realpath "$scratch/prefix")" ] ||
  fail "leafsift.pc names the prefix $prefix, not $scratch/prefix"
libdir=$(pkg-config --variable=libdir leafsift)
[ -f "$(pkg-config --variable=includedir leafsift)/leafsift.h" ] || fail "no leafsift.h in includedir"

cd "$scratch"
cc example.c $(pkg-config --cflags --libs leafsift) -o example
LD_LIBRARY_PATH=$libdir ./example "$source_dir/examples/sample.pdf" "$scratch/clean.pdf" >out.txt
cat out.txt
grep -qx 'blank pages: \[2,4\]' out.txt || fail "the example did not list pages 2 and 4"
grep -qx '{"before":4,"after":2,"removed":\[2,4\]}' out.txt || fail "the example's removal counts"
[ -s clean.pdf ] || fail "the example wrote no copy"
echo "the README's C example builds against the installed library and runs"
