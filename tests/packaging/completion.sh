#!/usr/bin/env bash
# The bash completion parses, and answers as a user at the prompt would see: commands, each
# command's options, the values of --rule and --copy, PDF files and folders for inputs and only
# folders for --out-dir. The completion function is called as bash calls it.
#   completion.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$source_dir/tests/packaging/common.sh"
script=$source_dir/tools/leafsift.bash-completion
bash -n "$script" || fail "the completion does not parse"

mkdir -p "$scratch/files/sub folder"
touch "$scratch/files/a.pdf" "$scratch/files/B.PDF" "$scratch/files/notes.txt"
cd "$scratch/files"
. "$script"

# Completes the words given (the last one being typed) and prints the answers sorted, one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _leafsift
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ' -
}

failures=0
expect() {
  local want=$1 got
  shift
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got '$got', want '$want'" >&2
    failures=$((failures + 1))
  fi
}

expect "--help --version detect help pages remove render report" leafsift ""
expect "remove render report" leafsift re
expect "detect help pages remove render report" leafsift help ""
expect "--jobs --json" leafsift detect --j
expect "--pages --paper-tint --paper-tone --password" leafsift detect --pa
expect "light scan" leafsift detect --rule ""
expect "scan" leafsift pages --rule s
expect "document pages" leafsift remove --copy ""
expect "--in-place" leafsift remove --in
expect "--out-dir" leafsift remove --ou
expect "-o" leafsift report -o
expect "--dpi" leafsift render --d
expect "B.PDF a.pdf sub folder" leafsift detect ""
expect "B.PDF a.pdf sub folder" leafsift remove --rule scan a.pdf ""
expect "sub folder" leafsift remove --out-dir ""
expect "" leafsift detect -t ""

# Every option detect takes, and none that belongs to another command.
options=$(complete_words leafsift detect -)
for option in --rule -t --margin --speck --contrast --max-ink --faint --paper-tone --paper-tint \
              --pages --json -j --jobs -q --quiet --password --help; do
  [[ " $options " == *" $option "* ]] || { echo "detect does not offer $option" >&2; failures=$((failures + 1)); }
done
for option in --copy --out-dir --in-place --dpi -o; do
  [[ " $options " != *" $option "* ]] || { echo "detect offers $option" >&2; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] || fail "$failures completion answers were wrong"
echo "the completion answers as expected"
