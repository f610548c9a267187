#!/usr/bin/env python3
"""Checks that the voice code's layers include in one direction only.

The layers, lowest first: voice/base, voice/model, voice/analysis, voice/engine, voice/plugin.
A file of one layer may include headers of its own layer and of the layers below it; an
include of a higher layer's header is reported as FILE:LINE and fails the check.

usage: voice_layers.py SOURCE_ROOT     check the tree
       voice_layers.py --self-test     check the checker on a small planted tree
"""
import contextlib
import io
import os
import re
import sys
import tempfile

LAYERS = ["base", "model", "analysis", "engine", "plugin"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"voice/(\w+)/([^"]+)"')

# KNOWN EXCEPTIONS, to be moved: includes that still go upwards, as (file, included header)
# relative to the source root. None are left. An entry would be a debt, not a permission: a
# file that runs code of a higher layer belongs in that layer, a helper it includes in the
# lowest layer that uses it. The check fails when one is no longer there, so the list only
# shrinks.
KNOWN_EXCEPTIONS = set()


def layer_violations(root):
    """Every upward include under root/voice, as (file, line number, included header)."""
    found = []
    for rank, layer in enumerate(LAYERS):
        top = os.path.join(root, "voice", layer)
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or match.group(1) not in LAYERS:
                            continue
                        if LAYERS.index(match.group(1)) > rank:
                            header = "voice/%s/%s" % (match.group(1), match.group(2))
                            found.append((os.path.relpath(path, root), number, header))
    return found


def check(root, exceptions):
    """Prints each fault; returns the count of faults."""
    faults = 0
    seen = set()
    for path, number, header in layer_violations(root):
        seen.add((path, header))
        if (path, header) in exceptions:
            continue
        print("%s:%d: includes %s, a header of a higher voice layer" % (path, number, header))
        faults += 1
    for path, header in sorted(exceptions - seen):
        print("%s: no longer includes %s: take it off the known exceptions" % (path, header))
        faults += 1
    return faults


def check_quietly(root, exceptions):
    with contextlib.redirect_stdout(io.StringIO()):
        return check(root, exceptions)


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        write("voice/base/Chunk.h", "#pragma once\n")
        write("voice/model/Frame.h", '#include "voice/base/Chunk.h"\n')
        write("voice/engine/data/Make.cpp", '#include "voice/model/Frame.h"\n#include "voice/plugin/Plugin.h"\n')
        write("voice/plugin/Plugin.h", '#include "voice/engine/Engine.h"\n#include <vector>\n')
        write("voice/analysis/Peaks.cpp", '  #  include "voice/engine/Engine.h"  // planted\n')
        want = [("voice/analysis/Peaks.cpp", 1, "voice/engine/Engine.h"),
                ("voice/engine/data/Make.cpp", 2, "voice/plugin/Plugin.h")]
        got = layer_violations(root)
        if got != want:
            print("self-test: found %r, expected %r" % (got, want))
            return 1
        quiet = lambda exceptions: check_quietly(root, exceptions)
        if quiet(set()) != 2 or quiet({("voice/analysis/Peaks.cpp", "voice/engine/Engine.h"),
                                       ("voice/engine/data/Make.cpp", "voice/plugin/Plugin.h")}) != 0:
            print("self-test: exceptions not applied")
            return 1
        if quiet({("voice/model/Frame.h", "voice/engine/Engine.h")}) != 3:
            print("self-test: a stale exception passed")
            return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    return 1 if check(sys.argv[1], KNOWN_EXCEPTIONS) else 0


if __name__ == "__main__":
    sys.exit(main())
