#!/usr/bin/env bash
# Installs the Debian 12 packages one use of leafsift needs, and nothing more: "demo" builds the
# library and the tool, "python" installs the binding into a venv, "test" runs every test.
# Usage: scripts/install-deps.sh [--check] [demo|python|test]...   (default: demo)
# --check installs nothing: it lists what is missing and exits 1 when anything is.
set -euo pipefail

check_only=0
groups=()
for arg in "$@"; do
  case "$arg" in
    --check) check_only=1 ;;
    demo|python|test) groups+=("$arg") ;;
    *) echo "usage: $0 [--check] [demo|python|test]..." >&2; exit 2 ;;
  esac
done
[ ${#groups[@]} -eq 0 ] && groups=(demo)

demo=(cmake g++ make binutils pkg-config fonts-liberation)
python=(python3 python3-venv python3-pip python3-setuptools python3-wheel)
# The tests' outside oracles and tools: the renderers and checkers the results are compared
# with, the browser that opens the review report, and what builds and lints the package.
test=("${demo[@]}" "${python[@]}" googletest libgtest-dev zlib1g-dev
      qpdf poppler-utils libjpeg-turbo-progs libtiff-tools imagemagick mupdf-tools jbig2dec
      time python3-pytest python3-dask python3-distributed chromium
      dpkg-dev groff-base man-db)

wanted=()
for group in "${groups[@]}"; do
  case "$group" in
    demo) wanted+=("${demo[@]}") ;;
    python) wanted+=("${python[@]}") ;;
    test)
      wanted+=("${test[@]}")
      # Machines that carry their own node and npm would see Debian's packages conflict with
      # them: ask apt only for what is not there at all.
      command -v node >/dev/null 2>&1 || wanted+=(nodejs)
      command -v npm >/dev/null 2>&1 || wanted+=(npm)
      ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$check_only" -eq 1 ]; then
  echo "missing Debian packages: ${missing[*]}"
  exit 1
fi

# A root shell (a container, CI) often has no sudo; everyone else needs it.
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
