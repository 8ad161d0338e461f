#!/usr/bin/env bash
# Builds the browser edition into build-web/ and serves the page at
# http://127.0.0.1:8000/ (the folder's index), each file compressed with
# brotli or gzip for a browser that takes it (the build keeps them
# precompressed). Installs what it needs first.
#   PORT=N              serve on another port
#   TARVEK_WEB_SERVE=0  build only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh web
# Emscripten's JavaScript optimizer needs its acorn module from Debian's
# node modules, which a node from elsewhere does not look in.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
build=build-web
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ "${TARVEK_WEB_SERVE:-1}" = "0" ]; then
  echo "built: $build/site"
  exit 0
fi

port="${PORT:-8000}"
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "web.sh: PORT must be a port number from 1 to 65535, not '$port'" >&2
  exit 64
fi
if ! python3 -c 'import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))' "$port" 2>/dev/null; then
  echo "web.sh: port $port is in use; choose another with PORT=N (for example PORT=8080 $0)" >&2
  exit 69
fi
npm ci --prefix tools/web-server --no-audit --no-fund --loglevel=error >/dev/null
echo "Tarvek in a browser: http://127.0.0.1:$port/  (Ctrl+C stops the server)"
exec node tools/web-server/node_modules/http-server/bin/http-server "$build/site" \
  -a 127.0.0.1 -p "$port" --brotli --gzip -d false -c-1 -s
