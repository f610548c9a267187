#!/usr/bin/env python3
"""The 16 bytes of a class identifier as a Windows GUID lies in memory (the first three
fields little-endian, then the last eight bytes as written), from Python's uuid module, as
an oracle for the video tests.

  guid_bytes.py {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} ...

prints one line per identifier: the identifier as given, a space, and its 32 hex digits."""
import sys
import uuid


def main(args):
    for text in args:
        print(text, uuid.UUID(text).bytes_le.hex())


if __name__ == "__main__":
    main(sys.argv[1:])
