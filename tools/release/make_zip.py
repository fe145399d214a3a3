#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files' contents and the arguments.

    make_zip.py OUT.zip FOLDER EPOCH FILE...

Each FILE goes in as FOLDER/<its name>, in the order given, with the time EPOCH (seconds
since 1970, as UTC: zips store no time zone), the mode rw-r--r-- for every file and no extra
fields, deflated at level 9. The files' own times and modes are never read.
"""
import os
import sys
import time
import zipfile


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, folder, epoch, files = argv[0], argv[1].strip("/"), int(argv[2]), argv[3:]
    # Zip times begin in 1980 and have a 2-second step.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for path in files:
            info = zipfile.ZipInfo(f"{folder}/{os.path.basename(path)}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # a Unix mode, so unzip on Linux gives rw-r--r--
            info.external_attr = 0o100644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
