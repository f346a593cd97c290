#!/usr/bin/env bash
# Sets up the machine, builds the Linux plug-in and the render tool, and renders the
# default set of signals into ./sonivane-signals (arguments go to sonivane-render).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake --preset linux -S "$root" >/dev/null
cmake --build --preset linux --target sonivane sonivane-render >/dev/null
exec "$root/build/linux/sonivane-render" "$@"
