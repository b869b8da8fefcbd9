#!/usr/bin/env python3
"""Checks a .deb's declared dependencies against what its executable really links.

Every library the executable names (ELF NEEDED), and every library it loads itself on first
use (named in its .note.dlopen section, the freedesktop.org ELF dlopen metadata), is looked up the
way the loader finds it (ldconfig's cache) and the Debian package that ships it (dpkg -S); that
package must be among the .deb's Depends. Prints one line per library and exits non-zero when
any is not covered.

dpkg-shlibdeps sees the NEEDED libraries only, so packaging asks this script for the Depends
entries of the libraries an executable loads on first use (--loaded-on-first-use), each from its
package's shlibs file.

Usage: depends_check.py DEB EXECUTABLE
       depends_check.py --loaded-on-first-use EXECUTABLE
"""
import json
import re
import struct
import subprocess
import sys


def needed_libraries(executable):
    out = subprocess.run(["readelf", "-d", executable], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def dlopen_libraries(executable):
    """The sonames the .note.dlopen notes of a 64-bit little-endian ELF file name."""
    with open(executable, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise SystemExit(f"{executable}: not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = sections[shstrndx][4]
    sonames = []
    for name, _, _, _, offset, size in sections:
        if data[names_at + name:data.index(b"\0", names_at + name)] != b".note.dlopen":
            continue
        at, end = offset, offset + size
        while at + 12 <= end:
            namesz, descsz, kind = struct.unpack_from("<III", data, at)
            owner = data[at + 12:at + 12 + namesz].rstrip(b"\0")
            desc_at = at + 12 + (namesz + 3) // 4 * 4
            desc = data[desc_at:desc_at + descsz].split(b"\0")[0]
            at = desc_at + (descsz + 3) // 4 * 4
            if owner == b"FDO" and kind == 0x407C0C0A:
                for feature in json.loads(desc):
                    sonames.extend(feature.get("soname", []))
    return sonames


def loader_paths():
    """soname -> path for this machine's architecture, from ldconfig's cache."""
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
    wanted = {"amd64": "x86-64", "arm64": "AArch64", "i386": "libc6,", "armhf": "hard-float",
              "riscv64": "RISC-V", "ppc64el": "64bit", "s390x": "64bit"}.get(arch, "")
    paths = {}
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines()[1:]:
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and wanted in m.group(2):
            paths.setdefault(m.group(1), m.group(3))
    return paths


def owning_package(path):
    """The package that ships `path`; with merged /usr a file may be listed under either name."""
    candidates = [path]
    if path.startswith("/usr/"):
        candidates.append(path[len("/usr"):])
    else:
        candidates.append("/usr" + path)
    for candidate in candidates:
        r = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if r.returncode == 0:
            return r.stdout.split(":")[0].split(",")[0].strip()
    return None


def declared(deb):
    text = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True, check=True).stdout
    names = set()
    for clause in text.split(","):
        for alternative in clause.split("|"):
            name = alternative.strip().split(" ")[0].split(":")[0]
            if name:
                names.add(name)
    return names


def dependency(soname):
    """The Depends entry for a library, as its package's shlibs file states it (the package name
    alone when it has none)."""
    path = loader_paths().get(soname)
    package = owning_package(path) if path else None
    if not package:
        raise SystemExit(f"{soname}: no installed package ships it")
    m = re.match(r"(.+)\.so\.(.+)$", soname)
    shlibs = subprocess.run(["dpkg-query", "--control-show", package, "shlibs"], capture_output=True, text=True)
    for line in shlibs.stdout.splitlines():
        fields = line.split(None, 2)
        if m and len(fields) == 3 and fields[:2] == [m.group(1), m.group(2)]:
            return fields[2]
    return package


def main():
    if sys.argv[1:2] == ["--loaded-on-first-use"]:
        print(", ".join(dependency(soname) for soname in dlopen_libraries(sys.argv[2])))
        return 0
    deb, executable = sys.argv[1], sys.argv[2]
    depends = declared(deb)
    paths = loader_paths()
    missing = []
    for soname in needed_libraries(executable) + dlopen_libraries(executable):
        path = paths.get(soname)
        package = owning_package(path) if path else None
        covered = package in depends
        print(f"{soname}: {path or 'not found'} from {package or 'no package'}"
              f" {'(declared)' if covered else '(NOT DECLARED)'}")
        if not covered:
            missing.append(soname)
    if not depends:
        print("the package declares no dependencies")
        return 1
    if missing:
        print("not covered by Depends: " + ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
