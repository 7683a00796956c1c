#!/usr/bin/env python3
"""The layering check passes allowed includes and fails forbidden ones."""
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
]


def run(rel, line):
    with tempfile.TemporaryDirectory() as root:
        for target in ("app/service/x.h", "app/vpn/x.h", "app/shell/x.h", "wayvane/x.h",
                       "platform/netext/x.h", "app/service/core/c.h", "app/service/facade/f.h",
                       "app/service/holder/p.h"):
            os.makedirs(os.path.join(root, os.path.dirname(target)), exist_ok=True)
            open(os.path.join(root, target), "w").close()
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(line + "\n")
        return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True).returncode == 0


failures = [(rel, line, ok) for rel, line, ok in CASES if run(rel, line) != ok]
for rel, line, ok in failures:
    print(f"FAIL: {rel}: {line}: expected {'pass' if ok else 'fail'}")
sys.exit(1 if failures else 0)
