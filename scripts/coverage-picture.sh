#!/bin/sh
# Renews the pictures of the coverage report in docs/coverage.md:
# scripts/coverage.sh renders the report of the example runs, and headless
# Chromium takes its top page (docs/coverage.png) and basic_console's
# command loop in its source page (docs/coverage-source.png).
#   scripts/coverage-picture.sh
set -e
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments coverage-picture "$@"
scripts/coverage.sh
report="$PWD/build/coverage"
page="$report/apps/basic2/basic2.cpp.gcov.html"
[ -f "$page" ] || { echo "coverage-picture: no page for apps/basic2/basic2.cpp in $report" >&2; exit 1; }
profile=$(mktemp -d)
shot="${page%.html}.shot.html"
trap 'rm -rf "$profile" "$shot"' EXIT

# PAGE PICTURE HEIGHT: the page as a 1000-pixel-wide window shows it.
take() {
  rm -f "$2"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
    --window-size=1000,"$3" --virtual-time-budget=2000 --screenshot="$2" "file://$1" >/dev/null 2>&1 || true
  [ -s "$2" ] || { echo "coverage-picture: Chromium wrote no $2" >&2; exit 1; }
  echo "wrote $2"
}

take "$report/index.html" "$PWD/docs/coverage.png" 570
# The source page from the console thread's first line at the window's
# top: a screenshot of a scrolled page comes out blank, so the page is moved up.
first=$(grep -n '^static char protothread_serial' apps/basic2/basic2.cpp | cut -d: -f1)
[ -n "$first" ] || { echo "coverage-picture: apps/basic2/basic2.cpp has no protothread_serial" >&2; exit 1; }
sed "s|</body>|<script>const at = document.getElementsByName('$((first - 1))')[0]; document.body.style.marginTop = (8 - at.getBoundingClientRect().top) + 'px';</script></body>|" \
  "$page" >"$shot"
take "$shot" "$PWD/docs/coverage-source.png" 720
