"""Prints where a package installed under PREFIX is found by this interpreter.

Debian's interpreter looks in PREFIX/lib/python3/dist-packages for /usr and in
PREFIX/lib/python3.X/dist-packages for /usr/local; for any other prefix the
interpreter's own purelib path of that prefix is taken, which is where a
virtual environment made at PREFIX looks.
"""

import os
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
version = "python%d.%d" % sys.version_info[:2]
for candidate in (
    os.path.join(prefix, "lib", "python3", "dist-packages"),
    os.path.join(prefix, "lib", version, "dist-packages"),
):
    if candidate in sys.path:
        print(candidate)
        break
else:
    print(sysconfig.get_path("purelib", "posix_prefix", {"base": prefix, "platbase": prefix}))
