"""What the picture scripts (draw_art.py, draw_pose_art.py) share: where the pictures
go, the brand colours, the SVG pieces both draw with and the rendering by rsvg-convert."""

import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ASSETS = ROOT / "assets"

PRIMARY = "#075F59"
SECONDARY = "#54D2C6"


def need(tool, package):
    """Stops the script with the package to install when the tool is not on the PATH."""
    if shutil.which(tool) is None:
        script = pathlib.Path(sys.argv[0]).stem
        sys.exit(f"{script}: {tool} is missing (apt-get install {package})")


def document(width, height, body):
    """An SVG document of that size whose units are its pixels."""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>')


def rings(cx, cy, radii, colour, opacity, width, digits=2):
    """Concentric outlines; opacity(i) and width(i) give the i-th ring's, from the inside."""
    return "".join(
        f'<circle cx="{cx:.0f}" cy="{cy:.0f}" r="{r:.0f}" fill="none" stroke="{colour}" '
        f'stroke-opacity="{opacity(i):.{digits}f}" stroke-width="{width(i)}"/>'
        for i, r in enumerate(radii))


def rasterise(svg_text, width, height, png, work):
    """Renders the drawing at that pixel size into the PNG file (work: a scratch folder)."""
    svg = work / "picture.svg"
    svg.write_text(svg_text)
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", str(png), str(svg)],
                   check=True)


def linear_gradient(name, x2, y2, stops):
    """A gradient from the top left towards (x2, y2) of the box; stops: (offset, colour)."""
    lines = "".join(f'\n      <stop offset="{offset}" stop-color="{colour}"/>' for offset, colour in stops)
    return f'    <linearGradient id="{name}" x1="0" y1="0" x2="{x2}" y2="{y2}">{lines}\n    </linearGradient>'


def glow_gradient(name, cx, cy, r, colour, opacity):
    """A radial glow of the colour at that opacity in its middle, fading out to the radius."""
    return (f'    <radialGradient id="{name}" cx="{cx}" cy="{cy}" r="{r}">\n'
            f'      <stop offset="0" stop-color="{colour}" stop-opacity="{opacity}"/>\n'
            f'      <stop offset="1" stop-color="{colour}" stop-opacity="0"/>\n'
            '    </radialGradient>')
