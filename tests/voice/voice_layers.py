#!/usr/bin/env python3
"""Checks that the voice code's layers include and link in one direction only.

The layers, lowest first: voice/base, voice/model, voice/analysis, voice/engine, voice/plugin.
A file of one layer may include headers of its own layer and of the layers below it; an
include of a higher layer's header is reported as FILE:LINE and fails the check. In the same
way a library added in one layer's CMakeLists.txt may link libraries of its own layer and of
the layers below it; a target_link_libraries edge to a higher layer's library fails it.

With a build folder it also reads the built libraries (nm): a symbol a library uses must be
defined in its own layer or below, so that no lower header declares what only a higher
library defines.

usage: voice_layers.py SOURCE_ROOT                  check the tree
       voice_layers.py SOURCE_ROOT BUILD_DIR        ... and the libraries built there
       voice_layers.py --self-test                  check the checker on a small planted tree
"""
import contextlib
import io
import os
import re
import subprocess
import sys
import tempfile

LAYERS = ["base", "model", "analysis", "engine", "plugin"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"voice/(\w+)/([^"]+)"')
ADD_LIBRARY = re.compile(r'\badd_library\(\s*([\w-]+)')
LINK = re.compile(r'\btarget_link_libraries\(\s*([\w-]+)([^)]*)\)')
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}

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


def cmake_files(root):
    """The CMakeLists.txt files under root/voice, with their layer's rank."""
    for rank, layer in enumerate(LAYERS):
        top = os.path.join(root, "voice", layer)
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            if "CMakeLists.txt" in files:
                yield rank, os.path.join(folder, "CMakeLists.txt")


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def link_violations(root):
    """Every link edge from a voice library to a library of a higher layer, as (CMake file,
    line number, library, linked library)."""
    rank_of = library_ranks(root)
    found = []
    for rank, path in cmake_files(root):
        with open(path, encoding="utf-8") as lists:
            text = strip_comments(lists.read())
        for match in LINK.finditer(text):
            target = match.group(1)
            if rank_of.get(target) is None:
                continue
            for linked in match.group(2).split():
                if linked in LINK_KEYWORDS or linked not in rank_of:
                    continue
                if rank_of[linked] > rank_of[target]:
                    number = text.count("\n", 0, match.start()) + 1
                    found.append((os.path.relpath(path, root), number, target, linked))
    return found


def library_ranks(root):
    """Each voice library's name with its layer's rank."""
    rank_of = {}
    for rank, path in cmake_files(root):
        with open(path, encoding="utf-8") as lists:
            for match in ADD_LIBRARY.finditer(strip_comments(lists.read())):
                rank_of[match.group(1)] = rank
    return rank_of


def archive_symbols(archive, undefined):
    """The external symbols an archive defines (or, with undefined, uses without defining)."""
    options = ["-u"] if undefined else ["--defined-only", "-g"]
    out = subprocess.run(["nm", "-C"] + options + [archive], capture_output=True, text=True, check=True).stdout
    symbols = set()
    for line in out.splitlines():
        parts = line.split(None, 2) if not undefined else line.split(None, 1)
        if undefined and len(parts) == 2 and parts[0] == "U":
            symbols.add(parts[1])
        elif not undefined and len(parts) == 3:
            symbols.add(parts[2])
    return symbols


def symbol_violations(root, build):
    """Every symbol a built voice library uses that only libraries of higher layers define, as
    (library, symbol, defining libraries)."""
    archives = {}
    for name in library_ranks(root):
        for folder, _, files in os.walk(build):
            if "lib%s.a" % name in files:
                archives[name] = os.path.join(folder, "lib%s.a" % name)
                break
    rank_of = library_ranks(root)
    defined = {name: archive_symbols(path, False) for name, path in archives.items()}
    found = []
    for name, path in sorted(archives.items()):
        for symbol in sorted(archive_symbols(path, True)):
            owners = [other for other in defined if symbol in defined[other]]
            if owners and all(rank_of[other] > rank_of[name] for other in owners):
                found.append((name, symbol, sorted(owners)))
    return found


def check(root, exceptions):
    """Prints each fault; returns the count of faults."""
    faults = 0
    for path, number, target, linked in link_violations(root):
        print("%s:%d: %s links %s, a library of a higher voice layer" % (path, number, target, linked))
        faults += 1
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

        # Libraries: one model library links an engine one (across a comment and lines).
        write("voice/model/CMakeLists.txt",
              "add_library(frames STATIC Frame.cpp)\n# target_link_libraries(frames PUBLIC engine)\n"
              "add_library(tracks STATIC Track.cpp)\ntarget_link_libraries(frames PUBLIC base_lib)\n"
              "target_link_libraries(tracks PUBLIC frames\n  engine m)\n")
        write("voice/base/CMakeLists.txt", "add_library(base_lib STATIC Chunk.cpp)\n")
        write("voice/engine/CMakeLists.txt",
              "add_library(engine STATIC Engine.cpp)\ntarget_link_libraries(engine PRIVATE tracks base_lib)\n")
        want = [("voice/model/CMakeLists.txt", 5, "tracks", "engine")]
        got = link_violations(root)
        if got != want:
            print("self-test: found %r, expected %r" % (got, want))
            return 1
        if quiet(set()) != 3:
            print("self-test: a link to a higher layer passed")
            return 1
    return 0


def check_symbols(root, build):
    """Prints each symbol fault; returns the count of faults."""
    if not any(name.startswith("lib") and name.endswith(".a") for _, _, files in os.walk(build) for name in files):
        print("%s: no libraries built there" % build)
        return 1
    found = symbol_violations(root, build)
    for name, symbol, owners in found:
        print("%s uses %s, defined only in %s of a higher voice layer" % (name, symbol, ", ".join(owners)))
    return len(found)


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    faults = check(sys.argv[1], KNOWN_EXCEPTIONS)
    if len(sys.argv) == 3:
        faults += check_symbols(sys.argv[1], sys.argv[2])
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
