#!/usr/bin/env python3
"""Checks a Windows DLL's PE headers with mingw-w64's objdump: it exports exactly the given
names with the given ordinals, and it needs no DLL beyond the system's own.

usage: check_dll.py OBJDUMP DLL NAME=ORDINAL...
"""
import re
import subprocess
import sys

# DLLs every Windows system has; the C and C++ runtimes of the compiler are linked statically.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "oleaut32.dll", "user32.dll", "advapi32.dll",
               "ole32.dll", "ws2_32.dll"}


def read_headers(objdump, dll):
    return subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True,
                          timeout=30).stdout


def exports(headers):
    base = int(re.search(r"^Ordinal Base\s+(\d+)", headers, re.M).group(1))
    table = headers.split("[Ordinal/Name Pointer] Table", 1)[1]
    found = {}
    for line in table.splitlines()[1:]:
        match = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
        if not match:
            break
        found[match.group(2)] = int(match.group(1)) + base
    return found


def imports(headers):
    return {name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", headers, re.M)}


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    objdump, dll = sys.argv[1], sys.argv[2]
    expected = {name: int(ordinal) for name, ordinal in
                (arg.split("=", 1) for arg in sys.argv[3:])}
    headers = read_headers(objdump, dll)
    failures = []
    actual = exports(headers)
    if actual != expected:
        failures.append(f"exports {sorted(actual.items())}, expected {sorted(expected.items())}")
    needed = imports(headers)
    if needed - SYSTEM_DLLS:
        failures.append(f"needs DLLs beyond the system's: {sorted(needed - SYSTEM_DLLS)}")
    for failure in failures:
        print(f"{dll}: {failure}", file=sys.stderr)
    if not failures:
        print(f"{dll}: exports {sorted(actual.items(), key=lambda e: e[1])}, "
              f"needs {sorted(needed)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
