#!/usr/bin/env python3
"""Checks that project includes point only the ways the architecture allows.

Each source file belongs to an area (the first matching prefix below). A quoted
include is resolved against the including file's folder first, then against the
top of the tree; an include that lands in another area must be allowed for the
including area. Inside app/screens/ the folders are layers too, and no two modules of
the tree (a header with its sources) may include each other. Exit status 1 lists every
offending line.
"""
import os
import re
import sys

# area prefix -> areas it may include (its own area is always allowed)
ALLOWED = {
    "app/l10n/": ["platform/engine/"],
    "app/service/": ["platform/engine/"],
    "app/vpn/": ["app/service/", "app/l10n/", "platform/engine/"],
    "app/shell/": ["app/vpn/", "app/service/", "app/l10n/", "platform/engine/"],
    "app/screens/": ["app/shell/", "app/vpn/", "app/service/", "app/l10n/", "platform/engine/"],
    "app/": ["app/", "platform/engine/"],  # the entry point sits above all of app/
    "platform/": ["platform/"],
    "runner/": ["platform/"],
    "wayvane/": ["platform/"],
    "tests/": None,  # tests may reach anything
    "bench/": None,
    "tools/": None,
}
# Inside the service client, folders are layers: a file may include its own folder and
# the folders before it. Other areas may include any of them.
SERVICE = "app/service/"
SERVICE_LAYERS = ["core", "storage", "transport", "discovery", "requests", "api", "facade", "holder"]
# The screen folders depend one way: a folder may include itself and the folders after it.
# Files at the top of app/screens/ sit below every folder and include none of them.
SCREENS = "app/screens/"
SCREEN_ORDER = ["account", "referral", "connect", ""]
HEADER_EXT = (".h", ".hpp")
SOURCE_EXT = HEADER_EXT + (".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIP_DIRS = {".git", ".cache"}


def area_of(rel):
    for prefix in ALLOWED:
        if rel.startswith(prefix):
            return prefix
    return None


def service_layer(rel):
    """Index of the service layer holding rel, or None when rel is not a known layer."""
    rest = rel[len(SERVICE):]
    folder = rest.split("/", 1)[0] if "/" in rest else ""
    return SERVICE_LAYERS.index(folder) if folder in SERVICE_LAYERS else None


def service_problem(rel, target_rel):
    own = service_layer(rel)
    if own is None:
        return f"{rel} is in no service layer ({', '.join(SERVICE_LAYERS)})"
    target = service_layer(target_rel)
    if target is None:
        return f"{target_rel} is in no service layer"
    if target > own:
        return (f"service layer {SERVICE_LAYERS[own]}/ may not include the later layer "
                f"{SERVICE_LAYERS[target]}/ ({target_rel})")
    return None


def screen_folder(rel):
    """The screen folder holding rel ("" at the top of app/screens/), or None for an unknown one."""
    rest = rel[len(SCREENS):]
    folder = rest.split("/", 1)[0] if "/" in rest else ""
    return folder if folder in SCREEN_ORDER else None


def screen_problem(rel, target_rel):
    own, target = screen_folder(rel), screen_folder(target_rel)
    if own is None:
        return f"{rel} is in no screen folder ({', '.join(f for f in SCREEN_ORDER if f)})"
    if target is None:
        return f"{target_rel} is in no screen folder"
    if SCREEN_ORDER.index(target) < SCREEN_ORDER.index(own):
        place = f"screens/{own}/" if own else "the top of screens/"
        return f"{place} may not include {target_rel}: screen folders depend {' -> '.join(f for f in SCREEN_ORDER if f)}"
    return None


def module_of(rel, files):
    """The module a file belongs to: a header is its own; x.cpp and x_*.cpp without a header
    of their own belong to x.h beside them (the longest such name), and so does x_private.h."""
    stem, ext = os.path.splitext(rel)
    if ext in HEADER_EXT and not stem.endswith("_private"):
        return stem
    if ext not in HEADER_EXT and any(stem + e in files for e in HEADER_EXT):
        return stem
    base = stem.removesuffix("_private") if ext in HEADER_EXT else stem
    if base != stem and any(base + e in files for e in HEADER_EXT):
        return base
    while "_" in os.path.basename(base):
        base = base.rsplit("_", 1)[0]
        if any(base + e in files for e in HEADER_EXT):
            return base
    return stem


def mutual_problems(includes, files):
    """Pairs of modules that include each other, each named once with one line either way."""
    modules = {rel: module_of(rel, files) for rel in includes}
    edges = {}  # (from module, to module) -> first "file:line" of such an include
    for rel, targets in sorted(includes.items()):
        for lineno, target in targets:
            if target not in files:
                continue
            a, b = modules[rel], modules[target]
            if a != b:
                edges.setdefault((a, b), f"{rel}:{lineno}")
    problems = []
    for (a, b), where in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{where}: modules {a} and {b} include each other (also {edges[(b, a)]})")
    return problems


def resolve(root, dirpath, target):
    """The tree path an include names: beside the including file first, else from the top."""
    local = os.path.normpath(os.path.join(dirpath, target))
    if os.path.exists(local):
        return os.path.relpath(local, root).replace(os.sep, "/")
    return os.path.normpath(target).replace(os.sep, "/")


def check(root):
    problems = []
    includes = {}  # file -> [(line, included path)] of its project includes
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        for name in filenames:
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            targets = includes.setdefault(rel, [])
            with open(path, encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        targets.append((lineno, resolve(root, dirpath, m.group(1))))
    for rel, targets in sorted(includes.items()):
        area = area_of(rel)
        if area is None or ALLOWED[area] is None:
            continue
        for lineno, target_rel in targets:
            target_area = area_of(target_rel)
            problem = None
            if area == SERVICE and target_area == SERVICE:
                problem = service_problem(rel, target_rel)
            elif rel.startswith(SCREENS) and target_rel.startswith(SCREENS):
                problem = screen_problem(rel, target_rel)
            elif target_area is None or target_area == area:
                continue
            elif not any(target_rel.startswith(p) for p in ALLOWED[area]):
                problem = f"{area} may not include {target_rel}"
            if problem:
                problems.append(f"{rel}:{lineno}: {problem}")
    return problems + mutual_problems(includes, set(includes))


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} forbidden include(s)")
        return 1
    print("layering: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
