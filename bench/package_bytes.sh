#!/usr/bin/env bash
# Bytes written by a batch with the combined seller-tool package, against the size of the tree it
# leaves: the package must cost what its records are, not a rewrite of the whole file per item.
# A local marketplace (bench/package_server) serves ITEMS items (default 1000) with descriptions
# of DESCRIPTION_BYTES (default 20000) and pictures of PICTURE_BYTES (default 20000); taotu
# fetches them with the combined package into a fresh batch folder. The bytes written are the
# write calls of the process (wchar of /proc/self/io, which takes in the reaped child's), the
# storage writes (write_bytes) beside them; the tree is du's apparent size (hard links once).
# TAOTU_BEFORE=PROGRAM also measures another taotu (an earlier build) on the same marketplace.
# EXPORTS=FORMATS adds --export FORMATS to every run.
# Usage: bench/package_bytes.sh [ITEMS [DESCRIPTION_BYTES [PICTURE_BYTES]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
items=${1:-1000}
description=${2:-20000}
picture=${3:-20000}
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DTAOTU_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target taotu package_server -j"${CMAKE_BUILD_PARALLEL_LEVEL:-5}" >/dev/null

work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/site"
exec 3> >("$build/bench/package_server" "$items" "$description" "$picture" "$work/site" \
  >"$work/site/address")
for _ in $(seq 300); do
  [ -s "$work/site/address" ] && break
  sleep 0.1
done
proxy=$(cat "$work/site/address")
[ -n "$proxy" ]

measure() { # label program
  local out=$work/$1
  mkdir -p "$out"
  python3 - "$2" "$out" "$work/site/items.txt" "$proxy" "${EXPORTS:-}" <<'PY'
import os, subprocess, sys
program, out, items, proxy, exports = sys.argv[1:6]
def io():
    return {k: int(v) for k, v in (line.split(":") for line in open("/proc/self/io"))}
env = dict(os.environ, http_proxy=proxy, HTTP_PROXY=proxy, no_proxy="", NO_PROXY="")
command = [program, "download", "-q", "--csv", "combined", "--batch", out + "/batch", "-i", items]
if exports:
    command += ["--export", exports]
before = io()
status = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
after = io()
wchar = after["wchar"] - before["wchar"]
storage = after["write_bytes"] - before["write_bytes"]
tree = int(subprocess.run(["du", "-sb", out + "/batch"], capture_output=True, text=True).stdout.split()[0])
package = os.path.getsize(out + "/batch/岚舟淘图CSV复合数据包.csv")
print("%-8s exit %d  written %8.1f MB (storage %8.1f MB)  tree %7.1f MB  package %6.1f MB  "
      "written/tree %.2f" % (os.path.basename(out), status, wchar / 1e6, storage / 1e6, tree / 1e6,
                             package / 1e6, wchar / tree))
PY
}

echo "$items items, descriptions of $description bytes, pictures of $picture bytes"
if [ -n "${TAOTU_BEFORE:-}" ]; then
  measure before "$TAOTU_BEFORE"
fi
measure this "$build/bin/taotu"
