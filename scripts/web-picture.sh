#!/bin/sh
# Renews docs/web.png, the picture of the board's page in the README and docs/web.md: the browser
# test takes it in headless Chromium, basic_console with key 7 pressed and
# f 440 typed.
#   scripts/web-picture.sh
set -e
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments web-picture "$@"
scripts/configure-preset.sh host >/dev/null
cmake --build --preset host -j6 --target basic_console
scripts/web.sh --build
WEB_PICTURE="$PWD/docs/web.png" node --test tests/web/page_test.cjs >/dev/null
echo "wrote docs/web.png"
