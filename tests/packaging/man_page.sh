#!/usr/bin/env bash
# The man page renders without a single warning and has the sections a reader looks for.
#   man_page.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$source_dir/tests/packaging/common.sh"
need groff
page=$source_dir/tools/leafsift.1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about leafsift.1: $warnings"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS RULES "EXIT STATUS" EXAMPLES FILES \
               "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || fail "leafsift.1 has no $section section"
done
echo "leafsift.1 renders cleanly"
