#!/bin/sh
# Renews docs/running.md's table of the runner's options and exit statuses
# from the runner's own table (sim/runner/option_table.cpp): the lines
# between the two markers are replaced by what option-table prints. The
# option tests fail while the document differs.
#   scripts/readme-options.sh
set -e
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments readme-options "$@"
scripts/configure-preset.sh host >/dev/null
cmake --build --preset host -j6 --target option-table >/dev/null
doc=docs/running.md
table=$(mktemp)
trap 'rm -f "$table"' EXIT
build/host/bin/option-table >"$table"
awk -v table="$table" '
  /^<!-- options: begin/ { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  /^<!-- options: end/ { skipping = 0 }
  !skipping { print }
' "$doc" >"$doc.new"
grep -q '^<!-- options: end' "$doc.new" || { rm -f "$doc.new"; echo "$doc has no option markers" >&2; exit 1; }
mv "$doc.new" "$doc"
echo "$doc: option table renewed"
