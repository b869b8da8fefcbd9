#!/usr/bin/env python3
"""Checks a .deb's declared dependencies against what its executable really links.

Every library the executable names (ELF NEEDED) is looked up the way the loader finds it
(ldconfig's cache) and the Debian package that ships it (dpkg -S); that package must be among
the .deb's Depends. Prints one line per library and exits non-zero when any is not covered.

Usage: depends_check.py DEB EXECUTABLE
"""
import re
import subprocess
import sys


def needed_libraries(executable):
    out = subprocess.run(["readelf", "-d", executable], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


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


def main():
    deb, executable = sys.argv[1], sys.argv[2]
    depends = declared(deb)
    paths = loader_paths()
    missing = []
    for soname in needed_libraries(executable):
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
