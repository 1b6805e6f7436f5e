"""Reads and writes the unit's saved states with Python's plistlib, the independent party.

    au_state.py compare XML BINARY   both files hold the same state: prints it, one key a line
    au_state.py write FILE xml|binary TYPE SUBTYPE MANUFACTURER NAME V0 .. V6
                                     writes a state of seven parameter values
"""

import plistlib
import struct
import sys


def describe(state):
    lines = []
    for key in sorted(state):
        value = state[key]
        if isinstance(value, bytes):
            lines.append(f"{key} data {value.hex()}")
        elif isinstance(value, bool):
            lines.append(f"{key} bool {value}")
        elif isinstance(value, int):
            lines.append(f"{key} integer {value}")
        elif isinstance(value, str):
            lines.append(f"{key} string {value.encode('utf-8').hex()}")
        else:
            lines.append(f"{key} {type(value).__name__}")
    return "\n".join(lines)


def main(argv):
    if argv[1] == "compare":
        with open(argv[2], "rb") as f:
            xml = plistlib.load(f, fmt=plistlib.FMT_XML)
        with open(argv[3], "rb") as f:
            binary = plistlib.load(f, fmt=plistlib.FMT_BINARY)
        if xml != binary:
            print("DIFFERENT")
            return 1
        print(describe(xml))
        return 0
    if argv[1] == "write":
        path, fmt = argv[2], argv[3]
        code_type, subtype, manufacturer = (int(v) for v in argv[4:7])
        name = argv[7]
        values = [float(v) for v in argv[8:15]]
        record = struct.pack(">III", 0, 0, len(values))
        for index, value in enumerate(values):
            record += struct.pack(">If", index, value)
        state = {
            "version": 0,
            "type": code_type,
            "subtype": subtype,
            "manufacturer": manufacturer,
            "data": record,
            "name": name,
        }
        with open(path, "wb") as f:
            plistlib.dump(state, f, fmt=plistlib.FMT_XML if fmt == "xml" else plistlib.FMT_BINARY)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
