#!/usr/bin/env bash
# The README's Python install steps, run as written in a copy of the checkout's layout with this
# build's library where the demo puts it and HOME in a scratch folder, so that the venv the
# README names lands there. PyPI is never reached: the steps must work offline.
#   readme_python_steps.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
. "$source_dir/tests/packaging/common.sh"
[ -x /usr/bin/python3 ] || skip "/usr/bin/python3 is not installed"
"$source_dir/scripts/install-deps.sh" --check python || skip "the Python steps' packages are missing"

readme_indented_block "Python" "$source_dir/README.md" >"$scratch/steps.sh"
grep -q "pip install" "$scratch/steps.sh" || fail "no install steps under '## Python' in README.md"
echo "--- the README's steps:"
cat "$scratch/steps.sh"

work=$scratch/checkout
mkdir -p "$work/bindings" "$work/scripts" "$work/build/demo" "$scratch/home"
cp -R "$source_dir/bindings/python" "$work/bindings/"
rm -rf "$work/bindings/python/build" "$work/bindings/python"/*.egg-info
cp "$source_dir/scripts/install-deps.sh" "$work/scripts/"
ln -s "$(realpath "$build/libleafsift.so")" "$work/build/demo/libleafsift.so"

(cd "$work" && env -u PIP_FIND_LINKS HOME=$scratch/home PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
   PATH=/usr/bin:/bin bash -euo pipefail "$scratch/steps.sh") || fail "the README's steps failed"

cfg=$(find "$scratch/home" -maxdepth 2 -name pyvenv.cfg)
[ -n "$cfg" ] || fail "the steps made no venv under HOME"
python=$(dirname "$cfg")/bin/python
cd "$scratch"
"$python" - "$source_dir/examples/sample.pdf" "$(dirname "$cfg")" <<'PY'
import sys
import leafsift

assert leafsift.__file__.startswith(sys.argv[2]), leafsift.__file__
blank = leafsift.detect(sys.argv[1])
print("detect:", blank)
assert blank == [2, 4], blank
PY
echo "the README's Python steps install a working binding"
