#!/usr/bin/env bash
# The board in a web page: builds build/web/ (the page, its script, the board
# compiled to WebAssembly, the terminal from the npm registry and the four
# chip images) and serves it on 127.0.0.1, printing the address to open.
#   scripts/web.sh [--port=N]    build, then serve until Ctrl-C (port 8000 unless given)
#   scripts/web.sh --build       build only; build/web/ works from any static web server
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh

build_only=false
port=8000
for arg in "$@"; do
  case $arg in
    --build) build_only=true ;;
    --port=*) port=${arg#--port=} ;;
    --help | -h) usage_print "$0"; exit 0 ;;
    *) echo "web: unknown option '$arg' (see --help)" >&2; exit 2 ;;
  esac
done
if ! [[ $port =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "web: --port: '$port' is not a port number (1 to 65535)" >&2
  exit 2
fi

mapfile -t programs < <(scripts/programs.sh)
out=build/web
npm_dir=build/npm
log=build/web-build.log
mkdir -p build
: >"$log"

step() {
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "web: $what failed; its output is in $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

scripts/setup.sh --for=web
echo "web: building the chip images, the board for the browser and the page (log: $log)" >&2
step "the chip images' build" cmake -DSOURCE_DIR="$PWD" -DPRESET=chip -DBUILD_DIR="$PWD/build/chip" \
  -P cmake/chip_images.cmake
step "the WebAssembly build" cmake --preset web
step "the WebAssembly build" cmake --build --preset web -j"$(nproc)"

# The page's third-party code (and the browser tests' driver) from the npm
# registry, as the lock file pins it; installed again only when that changes.
mkdir -p "$npm_dir"
if ! cmp -s sim/web/package-lock.json "$npm_dir/package-lock.json" || [ ! -d "$npm_dir/node_modules" ]; then
  cp sim/web/package.json sim/web/package-lock.json "$npm_dir/"
  step "npm ci" npm ci --prefix "$npm_dir" --no-audit --no-fund
fi

rm -rf "$out"
mkdir -p "$out/vendor"
cp sim/web/page/* "$out/"
# The page's menu of programs, from the build's list.
options=""
for program in "${programs[@]}"; do options+="      <option value=\"$program\">$program</option>\n"; done
awk -v options="$options" '/<!-- programs:/ { printf "%s", options; next } { print }' sim/web/page/index.html >"$out/index.html"
grep -q '<option value="basic_console">' "$out/index.html" || { echo "web: the page has no place for its programs" >&2; exit 1; }
cp build/web-module/module/board_module.js build/web-module/module/board_module.wasm "$out/"
cp "$npm_dir/node_modules/@xterm/xterm/lib/xterm.js" "$npm_dir/node_modules/@xterm/xterm/css/xterm.css" "$out/vendor/"
for program in "${programs[@]}"; do
  cp "build/chip/bin/$program.elf" "$out/"
done
echo "web: $out/ is ready; serve it from any static web server" >&2
$build_only && exit 0

# The server binds its port before it says it serves: a port in use is one
# line and exit status 1, not a claim followed by a traceback.
url="http://127.0.0.1:$port/index.html?program=basic_console"
exec python3 - "$port" "$out" "$url" <<'SERVE'
import functools, http.server, sys
port, directory, url = int(sys.argv[1]), sys.argv[2], sys.argv[3]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=directory)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as failure:
    print("web: cannot serve on 127.0.0.1:%d: %s (--port=N takes another)" % (port, failure.strerror), file=sys.stderr)
    sys.exit(1)
print("web: serving %s/ at %s (Ctrl-C stops)" % (directory, url), file=sys.stderr)
print(url, flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
SERVE
