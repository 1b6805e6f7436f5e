#!/usr/bin/env python3
"""Property lists through Python's plistlib, for the interoperability tests of our reader and writer.

  plist_interop.py describe FILE   prints what plistlib reads from FILE in the tests' canonical form
  plist_interop.py samples DIR     writes plistlib's sample lists as DIR/<name>.xml and DIR/<name>.bin

The canonical form (the C++ side prints the same): i:<decimal>, r:<IEEE 754 bits in hex, or nan>,
s:<UTF-8 in hex>, d:<bytes in hex>, b:1 or b:0, a[<item>,...], {<key>=<value>,...} with the keys in
the order of their descriptions.
"""

import math
import plistlib
import struct
import sys


def describe(value):
    if isinstance(value, bool):
        return "b:1" if value else "b:0"
    if isinstance(value, int):
        return "i:%d" % value
    if isinstance(value, float):
        if math.isnan(value):
            return "r:nan"
        return "r:" + struct.pack(">d", value).hex()
    if isinstance(value, str):
        return "s:" + value.encode("utf-8").hex()
    if isinstance(value, bytes):
        return "d:" + value.hex()
    if isinstance(value, list):
        return "a[" + ",".join(describe(v) for v in value) + "]"
    if isinstance(value, dict):
        pairs = sorted((describe(k), describe(v)) for k, v in value.items())
        return "{" + ",".join(k + "=" + v for k, v in pairs) + "}"
    raise TypeError("not a property-list value: %r" % (value,))


def samples():
    widths = [0, 1, 127, 128, 255, 256, 65535, 65536, 2**31 - 1, 2**31, 2**32 - 1, 2**32,
              2**63 - 1, 2**63, 2**64 - 1]
    negatives = [-1, -128, -129, -32768, -32769, -2**31, -2**31 - 1, -2**63]
    return {
        "integers": {"widths": widths, "negatives": negatives},
        "reals": [0.0, -0.0, 1.5, -2.25, 0.1, 1e300, -1e-300, 5e-324, math.inf, -math.inf,
                  3.4028234663852886e38],
        "strings": ["", "plain", "caf\u00e9", "\u03a9\u2248\u00e7", "\u65e5\u672c\u8a9e",
                    "\U0001f3b8 amp", "<&> \"quotes\" 'apos'", "tab\tnew\nline", "x" * 40],
        "data": {"empty": b"", "short": b"\x00\x01\x02", "long": bytes(range(256)) * 3},
        "nested": {"level1": {"level2": {"level3": [True, False, {"deep": "yes"}]}},
                   "list": [[1, 2], [], {}, ["a", b"b"]], "\u00fcnicode key": 1},
        "state": {"version": 0, "type": 0x61756678, "subtype": 0x62727331,
                  "manufacturer": 0x51666e6e, "name": "Untitled",
                  "data": bytes.fromhex("00000000000000000000000700000000"
                                        "3f00000000000001")},
        "top_string": "only a string",
        "top_array": [1, "two", 3.0, False],
    }


def main(argv):
    if len(argv) == 3 and argv[1] == "describe":
        with open(argv[2], "rb") as f:
            print(describe(plistlib.load(f)))
        return 0
    if len(argv) == 3 and argv[1] == "samples":
        for name, value in samples().items():
            with open("%s/%s.xml" % (argv[2], name), "wb") as f:
                plistlib.dump(value, f, fmt=plistlib.FMT_XML)
            with open("%s/%s.bin" % (argv[2], name), "wb") as f:
                plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
