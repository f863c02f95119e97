#!/usr/bin/env bash
# Installs what is missing, builds the programs the lab starts (the target lab-programs; the full build
# with every test is tools/test.sh's), and runs the system in its lab with the delivered default
# configuration; API commands typed at the prompt (or piped in) go through the Telnet front end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ "$(id -u)" = 0 ] || { echo "the lab needs root (private network and mount namespaces)"; exit 1; }
bash tools/setup.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target lab-programs >&2
exec ./build/platform/testkit/kxlab --build build "$@"
