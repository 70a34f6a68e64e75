#!/usr/bin/env bash
# Times `settlemark-tool render PLAN.jpg OUT.bmp` against `djpeg -bmp -outfile OUT.bmp PLAN.jpg`
# on a generated 12000 x 9000 plan (a light, noisy paper like a scan, with grid and walls): both
# decode the same JPEG and write a 24-bit BMP of it. A project with 3000 figures over the same
# plan is timed too. The goal is a render within 1.2 times djpeg's time.
#
# Usage: bench/tool_render_vs_djpeg.sh [SETTLEMARK_TOOL [WORK_DIR [RUNS]]]
#   SETTLEMARK_TOOL  default build/release/tool/settlemark-tool
#   WORK_DIR         where the plan and outputs go (default: a new temporary folder, removed at
#                    the end); a tmpfs such as /dev/shm keeps the disk out of the figures
# Uses hyperfine when it is installed (scripts/install-deps installs it); then always pairs
# djpeg and render run back to back and prints the median ratio of the pairs.
set -euo pipefail

tool=$(realpath "${1:-build/release/tool/settlemark-tool}")
runs=${3:-5}
if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

for program in "$tool" djpeg cjpeg python3; do
  command -v "$program" >/dev/null || { echo "missing: $program" >&2; exit 1; }
done

if [ ! -s plan.jpg ]; then
  echo "generating a 12000 x 9000 plan in $work ..."
  python3 - <<'PY' | cjpeg -quality 90 -outfile plan.jpg
import os, random, sys
W, H = 12000, 9000
random.seed(1)
paper = bytes(235 + (i * 21) // 256 for i in range(256))
ink = bytes([40, 40, 60])
walls_x = sorted(random.sample(range(50, W - 50), 60))
walls_y = {y0 + d for y0 in random.sample(range(50, H - 50), 45) for d in range(6)}
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (W, H))
for y in range(H):
    if y in walls_y:
        out.write(ink * W)
        continue
    if y % 300 == 0:
        out.write(b"\x96\xaa\xd2" * W)
        continue
    row = bytearray(os.urandom(W * 3).translate(paper))
    for x in range(0, W, 300):
        row[3 * x:3 * x + 3] = b"\x96\xaa\xd2"
    for x in walls_x:
        row[3 * x:3 * x + 18] = ink * 6
    out.write(row)
PY
fi

python3 - <<'PY' >scene.json
import json, random
random.seed(2)
W, H = 12000, 9000
r = lambda n: random.randrange(n)
scene = {"cursorSize": 5, "actionType": 1, "cursorColor": 255, "offsetY": 0, "offsetX": 0,
         "maxSettlement": 10, "maxSettlementDiff": 0.02, "unitLength": 20,
         "lines": [{"x1": r(W), "y1": r(H), "x2": r(W), "y2": r(H), "width": 10, "color": 255,
                    "settlement1": r(20), "settlement2": r(20)} for _ in range(1000)],
         "circles": [{"x": r(W), "y": r(H), "radius": 5, "color": 32768, "value": r(12)}
                     for _ in range(1000)],
         "labels": [{"x": r(W), "y": r(H), "text": "Марка %d" % i, "size": 12, "color": 65535}
                    for i in range(1000)]}
print(json.dumps(scene, ensure_ascii=False))
PY
"$tool" make scene.json plan.jpg project.jpg
ls -l plan.jpg project.jpg

commands=(
  "djpeg -bmp -outfile djpeg.bmp plan.jpg"
  "$tool render plan.jpg render.bmp"
  "$tool render project.jpg render-project.bmp"
)

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs "$runs" --export-json times.json "${commands[@]}"
  python3 - <<'PY'
import json
r = json.load(open("times.json"))["results"]
base = r[0]
for x in r:
    print("%-60s wall %.3f s  cpu %.3f s  ratio wall %.2f  cpu %.2f" % (
        x["command"][-60:], x["mean"], x["user"] + x["system"], x["mean"] / base["mean"],
        (x["user"] + x["system"]) / (base["user"] + base["system"])))
PY
fi

# Rounds of djpeg and render back to back: on a busy machine the load shifts between
# hyperfine's separate series, while a pair sees about the same load.
echo "djpeg, then render, $runs rounds (ms):"
pairs=$(for _ in $(seq "$runs"); do
  a=$(date +%s%N)
  ${commands[0]}
  b=$(date +%s%N)
  ${commands[1]}
  c=$(date +%s%N)
  echo "$(((b - a) / 1000000)) $(((c - b) / 1000000))"
done)
echo "$pairs" | awk '{ printf "  %6d %6d  ratio %.2f\n", $1, $2, $2 / $1 }'
echo "$pairs" | awk '{ print $2 / $1 }' | sort -g | awk '{ q[NR] = $1 } END {
  m = (NR % 2) ? q[(NR + 1) / 2] : (q[NR / 2] + q[NR / 2 + 1]) / 2
  printf "median ratio render / djpeg: %.2f\n", m }'
