#!/bin/sh
# Renews docs/timeline.png, docs/timeline.md's picture: basic_console's
# timeline as key 7 goes down at 1.0 s, drawn by tools/timeline_picture from
# the 200 us in which the console starts writing the key's line.
#   scripts/timeline-picture.sh
set -e
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments timeline-picture "$@"
scripts/configure-preset.sh host >/dev/null
cmake --build --preset host -j6 --target basic_console timeline_picture >/dev/null
timeline=build/timeline-picture.json
build/host/bin/basic_console --run-for=1.1 --keys=1.0:7 --timeline="$timeline" </dev/null >/dev/null
# From just before the first panel command after the key.
from=$(python3 -c '
import json, sys
events = json.load(open(sys.argv[1]))["traceEvents"]
[tid] = [e["tid"] for e in events if e["name"] == "thread_name" and e["args"]["name"].startswith("SPI1: panel")]
panel = [e["ts"] for e in events if e["ph"] == "X" and e["tid"] == tid and e["ts"] > 1e6]
print(int(panel[0]) - 30)' "$timeline")
build/host/tools/timeline_picture "$timeline" docs/timeline.png "$from" "$((from + 200))"
rm -f "$timeline"
echo "wrote docs/timeline.png"
