#!/usr/bin/env bash
# packaging/make-icon.sh: makes packaging/veldor.ico, the program's icon for Windows (the icon
# of VELDOR.EXE and of its windows), from packaging/veldor.svg: one image for each size the
# system asks for (16 to 256 pixels), each drawn from the drawing at its own size rather than
# scaled down from a bigger picture. The .ico is committed, so that the build needs neither
# tool; run this again after changing the drawing.
#
# Needs rsvg-convert (Debian's librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 24 32 48 64 256)
pngs=()
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --output "$work/$size.png" "$here/veldor.svg"
  pngs+=("$work/$size.png")
done
# The small images are plain bitmaps, which every reader of icons understands (ImageMagick
# makes each); the 256-pixel one stays a PNG inside the icon, as the system expects for that
# size. The icon file is a directory of the images followed by their bytes.
for size in "${sizes[@]}"; do
  [ "$size" -lt 256 ] && convert "$work/$size.png" "$work/$size.ico"
done
python3 - "$here/veldor.ico" "$work" "${sizes[@]}" <<'PYTHON'
import struct, sys
out, work, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = []
for size in sizes:
    if size < 256:
        data = open(f"{work}/{size}.ico", "rb").read()
        length, offset = struct.unpack_from("<II", data, 6 + 8)
        images.append((size, data[offset:offset + length]))
    else:
        images.append((size, open(f"{work}/{size}.png", "rb").read()))
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
directory, body = b"", b""
for size, data in images:
    side = size % 256  # 0 stands for 256
    directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(body))
    body += data
open(out, "wb").write(header + directory + body)
PYTHON
identify "$here/veldor.ico"
