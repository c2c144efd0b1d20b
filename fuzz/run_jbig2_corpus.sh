#!/bin/sh
# Runs fuzz_jbig2 from its seeds plus every JBIG2 stream of the shared corpus, taken out of the
# PDFs with pdfimages into a temporary folder (never into the repository) and given the
# target's three leading bytes: bounds 0, and the split after the stream's globals.
#   fuzz/run_jbig2_corpus.sh FUZZ_BUILD_DIR [SECONDS]   (default 1800; findings in fuzz/findings/jbig2)
set -eu
build=${1:?usage: run_jbig2_corpus.sh FUZZ_BUILD_DIR [SECONDS]}
seconds=${2:-1800}
here=$(cd "$(dirname "$0")" && pwd)
shared=${LEAFSIFT_SHARED:-$here/../../shared}
tmp=$(mktemp -d /tmp/leafsift-jbig2-fuzz.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/work" "$tmp/streams" "$tmp/pdf" "$here/findings/jbig2"
for pdf in "$shared"/corpus/external/*.pdf "$shared"/corpus/real/jbig2-symbol.pdf; do
  [ -f "$pdf" ] || continue
  grep -q JBIG2Decode "$pdf" || continue
  case "$pdf" in *content-bomb*) continue ;; esac  # no images; pdfimages takes minutes
  name=$(basename "$pdf" .pdf)
  timeout 60 pdfimages -all "$pdf" "$tmp/pdf/$name" >/dev/null 2>&1 || true
done
/usr/bin/python3 - "$tmp/pdf" "$tmp/streams" <<'PY'
import glob, os, struct, sys
src, dst = sys.argv[1:]
for stream in sorted(glob.glob(os.path.join(src, "*.jb2e"))):
    g = stream[:-5] + ".jb2g"
    globals_ = open(g, "rb").read() if os.path.exists(g) else b""
    if len(globals_) > 0xFFFF:
        continue
    data = open(stream, "rb").read()
    with open(os.path.join(dst, os.path.basename(stream)[:-5]), "wb") as f:
        f.write(b"\0" + struct.pack(">H", len(globals_)) + globals_ + data)
PY
echo "$(ls "$tmp/streams" | wc -l) corpus streams as extra seeds"
nice -n 10 "$build/fuzz_jbig2" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -max_len=65536 -artifact_prefix="$here/findings/jbig2/" \
  "$tmp/work" "$here/corpus/jbig2" "$tmp/streams"
