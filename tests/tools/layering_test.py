#!/usr/bin/env python3
"""The layering check passes allowed includes and fails forbidden ones, and fails two
modules (a header with its sources) that include each other."""
import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

CASES = [
    # (including file, include line, should pass)
    ("app/vpn/a.cpp", '#include "app/service/x.h"', True),
    ("app/vpn/a.cpp", '#include "app/service/holder/p.h"', True),  # any service layer
    ("app/service/facade/a.cpp", '#include "app/service/core/c.h"', True),  # an earlier layer
    ("app/service/facade/a.cpp", '#include "app/service/facade/f.h"', True),  # its own layer
    ("app/service/facade/a.cpp", '#include "f.h"', True),  # its own layer, relative
    ("app/service/facade/a.cpp", '#include "app/service/holder/p.h"', False),  # a later layer
    ("app/service/core/a.cpp", '#include "../holder/p.h"', False),  # a later layer, relative
    ("app/service/core/a.cpp", '#include "app/service/x.h"', False),  # outside every layer
    ("app/service/extra/a.cpp", '#include "app/service/core/c.h"', False),  # an unknown folder
    ("app/vpn/a.cpp", '#include "app/shell/x.h"', False),
    ("app/service/core/a.cpp", '#include "app/vpn/x.h"', False),
    ("app/l10n/a.cpp", '#include "app/service/x.h"', False),
    ("app/screens/connect/a.cpp", '#include "app/shell/x.h"', True),
    ("platform/engine/a.cpp", '#include "app/service/x.h"', False),
    ("runner/a.cpp", '#include "wayvane/x.h"', False),
    ("wayvane/a.cpp", '#include "platform/netext/x.h"', True),
    ("app/service/core/a.cpp", '#include "c.h"', True),  # same folder
    ("app/service/core/a.cpp", '#include "../../vpn/x.h"', False),  # relative path into vpn
    # screen folders: account -> referral -> connect, each above the top of screens/
    ("app/screens/account/a.cpp", '#include "app/screens/referral/r.h"', True),
    ("app/screens/account/a.cpp", '#include "app/screens/connect/c.h"', True),
    ("app/screens/referral/a.cpp", '#include "app/screens/connect/c.h"', True),
    ("app/screens/connect/a.cpp", '#include "app/screens/e.h"', True),
    ("app/screens/referral/a.cpp", '#include "app/screens/account/p.h"', False),
    ("app/screens/connect/a.cpp", '#include "app/screens/referral/r.h"', False),
    ("app/screens/connect/a.cpp", '#include "../account/p.h"', False),  # relative, backwards
    ("app/screens/e.cpp", '#include "app/screens/connect/c.h"', False),
    ("app/screens/extra/a.cpp", '#include "app/screens/connect/c.h"', False),  # an unknown folder
    ("app/screens/connect/a.cpp", '#include "app/service/x.h"', True),  # lower areas still allowed
]


TARGETS = ("app/service/x.h", "app/vpn/x.h", "app/shell/x.h", "wayvane/x.h", "platform/netext/x.h",
           "app/service/core/c.h", "app/service/facade/f.h", "app/service/holder/p.h",
           "app/screens/account/p.h", "app/screens/referral/r.h", "app/screens/connect/c.h", "app/screens/e.h")


# (small tree {file: text}, should pass)
TREES = [
    # two sources, each including the other's header
    ({"m/a.h": "", "m/a.cpp": '#include "m/b.h"', "m/b.h": "", "m/b.cpp": '#include "m/a.h"'}, False),
    # a header one way, a source the other
    ({"m/a.h": '#include "m/b.h"', "m/b.h": "", "m/b.cpp": '#include "m/b.h"\n#include "../m/a.h"'}, False),
    ({"m/a.h": "", "m/a.cpp": '#include "m/a.h"\n#include "m/b.h"', "m/b.h": "", "m/b.cpp": '#include "m/b.h"'}, True),
    # a_part.cpp without a header of its own is one of a.h's sources
    ({"m/a.h": "", "m/a_part.cpp": '#include "m/a.h"\n#include "m/b.h"', "m/b.h": "", "m/b.cpp": '#include "m/a.h"'},
     False),
    # a private header belongs to its module, but not to a module it includes
    ({"m/a.h": "", "m/a_private.h": '#include "m/a.h"', "m/a.cpp": '#include "m/a_private.h"'}, True),
    ({"m/a.h": "", "m/a_private.h": '#include "m/b.h"', "m/b.h": "", "m/b.cpp": '#include "m/a.h"'}, False),
    # a header of its own is a module of its own, whatever its name begins with
    ({"m/a.h": "", "m/a_b.h": '#include "m/a.h"', "m/a.cpp": '#include "m/a_b.h"'}, False),
    # tests may include any area, yet not in a circle either
    ({"tests/t.h": '#include "tests/u.h"', "tests/u.h": '#include "tests/t.h"'}, False),
]


def run_tree(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text + "\n")
        return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True).returncode == 0


failures = [f"{rel}: {line}" for rel, line, ok in CASES if run_tree({**dict.fromkeys(TARGETS, ""), rel: line}) != ok]
failures += [f"tree {sorted(files)}" for files, ok in TREES if run_tree(files) != ok]
for failure in failures:
    print(f"FAIL: {failure}: expected the other outcome")
sys.exit(1 if failures else 0)
