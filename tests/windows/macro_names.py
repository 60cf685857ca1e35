#!/usr/bin/env python3
"""Names in the OS-neutral headers that the Win32 headers define as macros.

The Win32 backends include both; a function named like a macro (DeleteFile,
FormatMessage) silently becomes another name (DeleteFileW) there and links to
nothing. Usage: macro_names.py COMPILER FOLDER... ; checks the *.h files
directly in each folder, prints each clash, exit 1.
"""
import os
import re
import subprocess
import sys

WIN32_HEADERS = ["winsock2.h", "windows.h", "shellapi.h", "wininet.h", "ole2.h", "exdisp.h", "wincodec.h", "commctrl.h"]

def macros(compiler):
    source = "#define UNICODE\n#define _UNICODE\n" + "".join(f"#include <{h}>\n" for h in WIN32_HEADERS)
    out = subprocess.run([compiler, "-x", "c++", "-dM", "-E", "-"], input=source, capture_output=True, text=True,
                         check=True).stdout
    return {m.group(1) for m in re.finditer(r"^#define (\w+)", out, re.M)}


def identifiers(path):
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r'"(?:\\.|[^"\\])*"', " ", text)
    text = re.sub(r"^\s*#\s*include[^\n]*", " ", text, flags=re.M)
    return set(re.findall(r"\b[A-Za-z_]\w*\b", text))


def main():
    compiler, folders = sys.argv[1], sys.argv[2:]
    headers = sorted(os.path.join(folder, name) for folder in folders for name in os.listdir(folder)
                     if name.endswith(".h"))
    defined = macros(compiler)
    clashes = []
    for header in headers:
        for name in sorted(identifiers(header) & defined):
            clashes.append(f"{os.path.relpath(header)}: {name}")
    for clash in clashes:
        print(clash)
    print(f"{len(headers)} headers checked against {len(defined)} Win32 macros, {len(clashes)} clashes")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
