# Shared by the packaging checks: skipping when an outside tool is absent, a scratch folder
# that goes away, and reading code blocks out of README.md so that the checks run what a
# reader is told to run.

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/leafsift-packaging.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The first fenced block of language $2 under the "## $1" heading of README $3.
readme_fenced_block() {
  awk -v heading="## $1" -v fence="\`\`\`$2" '
    $0 == heading { under = 1; next }
    under && /^## / { exit }
    under && !inside && $0 == fence { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }' "$3"
}

# The first block indented by four spaces under the "## $1" heading of README $2, unindented.
readme_indented_block() {
  awk -v heading="## $1" '
    $0 == heading { under = 1; next }
    under && /^## / { exit }
    under && /^    / { inside = 1; print substr($0, 5); next }
    inside && /^$/ { print; next }
    inside { exit }' "$2"
}
