#!/usr/bin/env python3
"""Draws the application's pictures and their smaller renditions into assets/.

The pictures are vector drawings written here as SVG, rendered by rsvg-convert at
each stored width and encoded by cwebp; the results are committed, so the build
never runs this. Run it again after changing a drawing:

    python3 tools/draw_art.py            # writes assets/*.png, assets/*.webp
    python3 tools/draw_art.py --check    # only says whether the tools are there

Needs the Debian packages librsvg2-bin (rsvg-convert) and webp (cwebp).

Every picture is stored at its full width and at 1/2, 1/4 and 1/8 of it, named
"<name>-<width>.<ext>" beside the full one, so a view decodes the smallest one that
still covers what it shows.
"""

import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

from svg_art import ASSETS, PRIMARY, ROOT, SECONDARY, document, glow_gradient, linear_gradient, need, rasterise, rings

PRIMARY_LIGHT = "#2A8C84"
ON_PRIMARY = "#FFFFFF"

SHIELD = ("M0 -0.40 L0.32 -0.28 V0.02 C0.32 0.22 0.18 0.36 0 0.44 "
          "C-0.18 0.36 -0.32 0.22 -0.32 0.02 V-0.28 Z")


def shield(cx, cy, size, fill, stroke=None, stroke_width=0.0, extra=""):
    """The shield outline centred at (cx, cy), `size` tall-ish units."""
    paint = f'fill="{fill}"'
    if stroke:
        paint += (f' stroke="{stroke}" stroke-width="{stroke_width / size:.5f}"'
                  ' stroke-linejoin="round"')
    return (f'<path d="{SHIELD}" {paint} {extra} '
            f'transform="translate({cx:.2f} {cy:.2f}) scale({size:.2f})"/>')


def check_mark(cx, cy, size, colour, width):
    pts = [(-0.13, 0.01), (-0.03, 0.11), (0.15, -0.09)]
    d = "M" + " L".join(f"{cx + x * size:.2f} {cy + y * size:.2f}" for x, y in pts)
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width:.2f}" '
            'stroke-linecap="round" stroke-linejoin="round"/>')


def logo_svg():
    s = 1024
    return document(s, s, f'''  <defs>
{linear_gradient("ground", 1, 1, [(0, PRIMARY_LIGHT), (1, PRIMARY)])}
{linear_gradient("face", 0, 1, [(0, "#FFFFFF"), (1, "#D9F5F2")])}
  </defs>
  <rect x="0" y="0" width="{s}" height="{s}" rx="224" fill="url(#ground)"/>
  {shield(512, 520, 1000, "url(#face)")}
  {shield(512, 520, 760, PRIMARY)}
  {check_mark(512, 520, 1000, ON_PRIMARY, 64)}''')


def skyline(rng, width, base, height_range, min_w, max_w, colour, opacity):
    parts = []
    x = -10.0
    while x < width:
        w = rng.uniform(min_w, max_w)
        h = rng.uniform(*height_range)
        parts.append(f'<rect x="{x:.1f}" y="{base - h:.1f}" width="{w + 1:.1f}" height="{h + 400:.1f}"/>')
        if rng.random() < 0.25:  # a mast on some towers
            parts.append(f'<rect x="{x + w / 2 - 2:.1f}" y="{base - h - 40:.1f}" width="4" height="40"/>')
        x += w
    return f'<g fill="{colour}" fill-opacity="{opacity}">{"".join(parts)}</g>'


def windows(rng, width, base, colour):
    lights = []
    for _ in range(260):
        x = rng.uniform(0, width)
        y = base - rng.uniform(10, 230)
        lights.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="5" height="8"/>')
    return f'<g fill="{colour}" fill-opacity="0.55">{"".join(lights)}</g>'


def scene_svg():
    # The stored shape of the backdrop; drawn in these units and scaled per rendition.
    w, h = 6688, 3764
    rng = random.Random(48)
    cx, cy = w * 0.70, h * 0.42
    halo = rings(cx, cy, [420, 700, 1000, 1320, 1660, 2020], SECONDARY,
                 lambda i: 0.34 - i * 0.045, lambda i: 26 - i * 3, digits=3)
    stars = "".join(
        f'<circle cx="{rng.uniform(0, w):.0f}" cy="{rng.uniform(0, h * 0.55):.0f}" '
        f'r="{rng.uniform(3, 9):.1f}"/>' for _ in range(140))
    return document(w, h, f'''  <defs>
{linear_gradient("sky", 0, 1, [(0, "#0B3F3B"), (0.55, "#177A72"), (1, "#6FD3C8")])}
{glow_gradient("glow", f"{cx / w:.3f}", f"{cy / h:.3f}", 0.35, "#BFF5EE", 0.75)}
  </defs>
  <rect width="{w}" height="{h}" fill="url(#sky)"/>
  <g fill="#E8FFFB" fill-opacity="0.55">{stars}</g>
  <rect width="{w}" height="{h}" fill="url(#glow)"/>
  {halo}
  {shield(cx, cy, 620, "#E8FFFB", extra='fill-opacity="0.92"')}
  {shield(cx, cy, 470, PRIMARY)}
  {check_mark(cx, cy, 620, "#E8FFFB", 44)}
  {skyline(rng, w, h * 0.86, (380, 900), 140, 340, "#0E5650", 0.85)}
  {skyline(rng, w, h * 0.93, (260, 640), 180, 420, "#083A36", 1.0)}
  {windows(rng, w, h * 0.93, "#BFF5EE")}
  <rect y="{h * 0.93:.0f}" width="{w}" height="{h * 0.07 + 1:.0f}" fill="#052825"/>''')


def portrait_svg():
    w, h = 5016, 6270
    cx, cy = w / 2, h * 0.52
    halo = rings(cx, cy, [1900, 2200, 2460], SECONDARY, lambda i: 0.5 - i * 0.1, lambda i: 30 - i * 5)
    return document(w, h, f'''  <defs>
{linear_gradient("face", 1, 1, [(0, "#E8FFFB"), (1, "#9EE5DC")])}
{linear_gradient("core", 0, 1, [(0, PRIMARY_LIGHT), (1, PRIMARY)])}
  </defs>
  {halo}
  {shield(cx, cy, 4600, "url(#face)")}
  {shield(cx, cy, 3700, "url(#core)")}
  {check_mark(cx, cy, 4600, "#E8FFFB", 300)}''')


# name, drawing, stored width, stored height, format
PICTURES = [
    ("logo", logo_svg, 1024, 1024, "png"),
    ("loading-scene", scene_svg, 1920, round(1920 * 3764 / 6688), "webp"),
    ("loading-portrait", portrait_svg, 1280, round(1280 * 6270 / 5016), "webp"),
]
RENDITION_DIVISORS = [1, 2, 4, 8]


def render(svg_text, width, height, out, fmt, work):
    png = work / "picture.png"
    rasterise(svg_text, width, height, png, work)
    if fmt == "png":
        shutil.copyfile(png, out)
    else:
        subprocess.run(["cwebp", "-quiet", "-q", "82", "-alpha_q", "90", str(png), "-o", str(out)],
                       check=True)


def main():
    need("rsvg-convert", "librsvg2-bin")
    need("cwebp", "webp")
    if "--check" in sys.argv:
        return
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        for name, draw, width, height, fmt in PICTURES:
            text = draw()
            for divisor in RENDITION_DIVISORS:
                w = width // divisor
                h = max(1, round(height * w / width))
                out = ASSETS / (f"{name}.{fmt}" if divisor == 1 else f"{name}-{w}.{fmt}")
                render(text, w, h, out, fmt, work)
                print(f"{out.relative_to(ROOT)} {w}x{h}")


if __name__ == "__main__":
    main()
