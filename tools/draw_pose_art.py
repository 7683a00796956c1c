#!/usr/bin/env python3
"""Draws the connection stage's pictures into assets/.

The four pose pictures of the connect button (assets/orvovpn/pose_<state>.png: the
shield keeper resting, reaching out, cheering and letting go) and the brand scene
behind the stage (assets/brand-scene.png). They are vector drawings written here as
SVG and rendered by rsvg-convert; the results are committed, so the build never runs
this. Run it again after changing a drawing:

    python3 tools/draw_pose_art.py            # writes the five PNG files
    python3 tools/draw_pose_art.py --check    # only says whether the tools are there

Needs the Debian package librsvg2-bin (rsvg-convert).

The poses are square with a clear background (the button paints its scene under them)
and stored 1254 pixels across: the largest size the button ever decodes them at.
"""

import pathlib
import sys
import tempfile

from svg_art import ASSETS, PRIMARY, ROOT, SECONDARY, document, glow_gradient, linear_gradient, need, rasterise, rings

TEAL = "#0AA89D"
MIST = "#B9E9E5"
FOAM = "#E8FFFB"
INK = "#05302C"

POSE_SIZE = 1254
SCENE_WIDTH, SCENE_HEIGHT = 1280, 800

# The keeper's shield body in a 1000-unit square, centred at (500, 560).
BODY = ("M500 250 L720 330 V540 C720 690 630 790 500 850 "
        "C370 790 280 690 280 540 V330 Z")
FACE = ("M500 310 L665 372 V540 C665 655 600 735 500 782 "
        "C400 735 335 655 335 540 V372 Z")


def arm(points, colour, width=46):
    d = "M" + " ".join(f"{x} {y}" for x, y in points[:1])
    if len(points) == 3:
        (cx, cy), (x, y) = points[1], points[2]
        d += f" Q{cx} {cy} {x} {y}"
    else:
        d += " L" + " L".join(f"{x} {y}" for x, y in points[1:])
    hand = points[-1]
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'<circle cx="{hand[0]}" cy="{hand[1]}" r="{width * 0.72:.0f}" fill="{colour}"/>')


def eyes(kind, colour=INK):
    if kind == "closed":
        return "".join(
            f'<path d="M{x - 34} 520 Q{x} 548 {x + 34} 520" fill="none" stroke="{colour}" '
            'stroke-width="16" stroke-linecap="round"/>' for x in (430, 570))
    if kind == "half":
        return "".join(
            f'<path d="M{x - 32} 516 H{x + 32}" stroke="{colour}" stroke-width="16" stroke-linecap="round"/>'
            f'<path d="M{x - 24} 522 Q{x} 552 {x + 24} 522 Z" fill="{colour}"/>' for x in (430, 570))
    radius = 30 if kind == "wide" else 26
    return "".join(
        f'<circle cx="{x}" cy="520" r="{radius}" fill="{colour}"/>'
        f'<circle cx="{x + 9}" cy="510" r="9" fill="#FFFFFF"/>' for x in (430, 570))


def mouth(kind, colour=INK):
    if kind == "smile":
        return (f'<path d="M455 615 Q500 660 545 615" fill="none" stroke="{colour}" '
                'stroke-width="16" stroke-linecap="round"/>')
    if kind == "grin":
        return f'<path d="M440 600 Q500 690 560 600 Z" fill="{colour}"/>'
    if kind == "oh":
        return f'<ellipse cx="500" cy="625" rx="22" ry="28" fill="{colour}"/>'
    return (f'<path d="M468 628 H532" fill="none" stroke="{colour}" '
            'stroke-width="16" stroke-linecap="round"/>')


def cheeks():
    return "".join(f'<ellipse cx="{x}" cy="585" rx="30" ry="18" fill="#F29C9C" fill-opacity="0.55"/>'
                   for x in (395, 605))


def keeper(body_fill, face_fill, parts):
    return f'''
  <ellipse cx="500" cy="905" rx="210" ry="34" fill="{INK}" fill-opacity="0.22"/>
  <path d="{BODY}" fill="{body_fill}" stroke="{INK}" stroke-opacity="0.25" stroke-width="10"/>
  <path d="{FACE}" fill="{face_fill}"/>
  {parts}'''


def signal_arcs(colour, opacity, broken=False):
    out = []
    for i, r in enumerate((120, 190, 260)):
        dash = ' stroke-dasharray="40 34"' if broken else ""
        out.append(f'<path d="M{500 - r * 0.8:.0f} {215 - i * 8} A{r} {r} 0 0 1 {500 + r * 0.8:.0f} {215 - i * 8}" '
                   f'fill="none" stroke="{colour}" stroke-opacity="{opacity - i * 0.18:.2f}" '
                   f'stroke-width="30" stroke-linecap="round"{dash}/>')
    return "".join(out)


def sparkle(cx, cy, s, colour):
    return (f'<path d="M{cx} {cy - s} Q{cx + s * 0.18} {cy - s * 0.18} {cx + s} {cy} '
            f'Q{cx + s * 0.18} {cy + s * 0.18} {cx} {cy + s} Q{cx - s * 0.18} {cy + s * 0.18} {cx - s} {cy} '
            f'Q{cx - s * 0.18} {cy - s * 0.18} {cx} {cy - s} Z" fill="{colour}"/>')


def pose_svg(state):
    if state == "disconnected":
        parts = (arm([(300, 600), (250, 700), (330, 770)], PRIMARY)
                 + arm([(700, 600), (750, 700), (670, 770)], PRIMARY)
                 + eyes("closed") + mouth("smile") + cheeks()
                 + f'<g fill="{PRIMARY}" fill-opacity="0.75" font-family="DejaVu Sans" font-weight="bold">'
                   '<text x="720" y="250" font-size="90">z</text>'
                   '<text x="790" y="170" font-size="120">z</text></g>')
        body = keeper(MIST, FOAM, parts)
    elif state == "connecting":
        parts = (signal_arcs(TEAL, 0.95)
                 + arm([(300, 520), (200, 470), (170, 360)], PRIMARY)
                 + arm([(700, 520), (800, 470), (830, 360)], PRIMARY)
                 + eyes("wide") + mouth("oh") + cheeks())
        body = keeper(SECONDARY, FOAM, parts)
    elif state == "connected":
        parts = (sparkle(190, 250, 60, SECONDARY) + sparkle(820, 210, 44, SECONDARY)
                 + sparkle(860, 420, 30, MIST)
                 + arm([(300, 500), (210, 380), (240, 240)], PRIMARY)
                 + arm([(700, 500), (790, 380), (760, 240)], PRIMARY)
                 + eyes("open") + mouth("grin") + cheeks()
                 + f'<circle cx="650" cy="735" r="78" fill="{TEAL}" stroke="{FOAM}" stroke-width="14"/>'
                 + f'<path d="M612 737 L640 765 L692 710" fill="none" stroke="{FOAM}" stroke-width="20" '
                   'stroke-linecap="round" stroke-linejoin="round"/>')
        body = keeper(TEAL, FOAM, parts)
    else:  # disconnecting
        parts = (signal_arcs(PRIMARY, 0.7, broken=True)
                 + arm([(300, 560), (220, 610), (200, 700)], PRIMARY)
                 + arm([(700, 560), (780, 610), (800, 700)], PRIMARY)
                 + eyes("half") + mouth("flat")
                 + f'<path d="M860 330 V470 M815 425 L860 470 L905 425" fill="none" stroke="{PRIMARY}" '
                   'stroke-opacity="0.8" stroke-width="26" stroke-linecap="round" stroke-linejoin="round"/>')
        body = keeper(MIST, FOAM, parts)
    return document(1000, 1000, f"  {body}")


def scene_svg():
    w, h = SCENE_WIDTH, SCENE_HEIGHT
    halo = rings(w * 0.78, h * 0.30, (90, 160, 240, 330), FOAM, lambda i: 0.22 - i * 0.04, lambda i: 6 - i)
    return document(w, h, f'''  <defs>
{linear_gradient("sky", 0.4, 1, [(0, "#DDF7F3"), (0.55, "#9FE3DA"), (1, "#4DBFB3")])}
{glow_gradient("sun", "0.78", "0.30", 0.45, "#FFFFFF", 0.85)}
  </defs>
  <rect width="{w}" height="{h}" fill="url(#sky)"/>
  <rect width="{w}" height="{h}" fill="url(#sun)"/>
  {halo}
  <path d="M0 {h * 0.62:.0f} C{w * 0.2:.0f} {h * 0.52:.0f} {w * 0.38:.0f} {h * 0.66:.0f} {w * 0.58:.0f} {h * 0.58:.0f}
           S{w * 0.9:.0f} {h * 0.50:.0f} {w} {h * 0.56:.0f} V{h} H0 Z" fill="{SECONDARY}" fill-opacity="0.55"/>
  <path d="M0 {h * 0.74:.0f} C{w * 0.25:.0f} {h * 0.66:.0f} {w * 0.45:.0f} {h * 0.80:.0f} {w * 0.7:.0f} {h * 0.72:.0f}
           S{w * 0.95:.0f} {h * 0.68:.0f} {w} {h * 0.70:.0f} V{h} H0 Z" fill="{TEAL}" fill-opacity="0.75"/>
  <path d="M0 {h * 0.86:.0f} C{w * 0.3:.0f} {h * 0.80:.0f} {w * 0.55:.0f} {h * 0.92:.0f} {w * 0.8:.0f} {h * 0.85:.0f}
           C{w * 0.9:.0f} {h * 0.82:.0f} {w * 0.96:.0f} {h * 0.82:.0f} {w} {h * 0.83:.0f} V{h} H0 Z" fill="{PRIMARY}"/>''')


def render(svg_text, width, height, out, work):
    out.parent.mkdir(parents=True, exist_ok=True)
    rasterise(svg_text, width, height, out, work)
    print(f"{out.relative_to(ROOT)} {width}x{height}")


def main():
    need("rsvg-convert", "librsvg2-bin")
    if "--check" in sys.argv:
        return
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        for state in ("disconnected", "connecting", "connected", "disconnecting"):
            render(pose_svg(state), POSE_SIZE, POSE_SIZE, ASSETS / "orvovpn" / f"pose_{state}.png", work)
        render(scene_svg(), SCENE_WIDTH, SCENE_HEIGHT, ASSETS / "brand-scene.png", work)


if __name__ == "__main__":
    main()
