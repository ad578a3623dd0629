#!/usr/bin/env python3
"""The suite's Debian package, end to end: cpack builds it into a temporary folder, dpkg-deb
unpacks it into a temporary root, the stand-ins are added with the "demo" install component,
and the unpacked launcher starts the stand-in main client in private runtime, settings and
home folders. lintian's errors fail the test; its warnings are printed. The build folder's own
programs are checked too: their RUNPATHs never name the current folder. Every process started
from the temporary root is killed at the end, also on failure."""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from ovixproc import Failure, wait_until

BUILD = os.environ["OVIX_BUILD_DIR"]
CPACK = os.environ["OVIX_CPACK"]
CMAKE = os.environ["OVIX_CMAKE"]
DPKG_DEB = os.environ["OVIX_DPKG_DEB"]
LINTIAN = os.environ["OVIX_LINTIAN"]

PROGRAM_FOLDER = "opt/ovix"
PROGRAMS = os.environ["OVIX_PACKAGE_PROGRAMS"].split(",")
LIBRARIES = ["libovixbstr.so", "libOvixConfig.so"]
STAND_INS = ["Ovixmain", "tunnelserver", "agentdriver", "ovix_ipc_probe", "ovix-sign"]


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=kwargs.pop("timeout", 300), **kwargs)
    return result.returncode, result.stdout


def run_ok(command, what, **kwargs):
    status, output = run(command, **kwargs)
    check(status == 0, "{} failed ({}):\n{}".format(what, status, output))
    return output


def build_package(base):
    out = os.path.join(base, "out")
    run_ok([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
           "cpack", cwd=BUILD)
    debs = glob.glob(os.path.join(out, "*.deb"))
    check(len(debs) == 1, "one package expected, found {}".format(debs))
    return debs[0]


def check_contents(deb, root):
    fields = run_ok([DPKG_DEB, "-f", deb, "Package", "Depends"], "dpkg-deb -f")
    print(fields)
    check("Package: ovix" in fields, "package name")
    check("libc6" in fields and "libqt6core6" in fields,
          "dependencies computed from the programs: " + fields)
    run_ok([DPKG_DEB, "-x", deb, root], "dpkg-deb -x")
    folder = os.path.join(root, PROGRAM_FOLDER)
    for name in PROGRAMS:
        path = os.path.join(folder, name)
        check(os.access(path, os.X_OK), name + " in the program folder")
        check(os.path.isfile(os.path.join(root, "usr/share/man/man1", name + ".1.gz")),
              "manual page of " + name)
    for name in LIBRARIES:
        check(os.path.isfile(os.path.join(folder, name)), name + " in the program folder")
    for name in STAND_INS:
        check(not os.path.exists(os.path.join(folder, name)), name + " is not in the package")
    check(os.readlink(os.path.join(root, "usr/bin/ovix")) == "/opt/ovix/Ovix",
          "/usr/bin/ovix points at the launcher")
    check(os.path.isfile(os.path.join(root, "usr/share/icons/hicolor/128x128/apps/ovix.png")),
          "icon")
    with open(os.path.join(root, "usr/share/applications/ovix.desktop")) as f:
        entry = f.read()
    for line in ('Exec="/opt/ovix/Ovix"', "Path=/opt/ovix", "Icon=ovix", "Type=Application"):
        check(line + "\n" in entry, "menu entry has {}:\n{}".format(line, entry))
    check(not os.path.exists(os.path.join(folder, "share")), "nothing left in /opt/ovix/share")
    # Updated by the package manager: its control file and the marker that says so.
    check(os.path.isfile(os.path.join(folder, "package-managed")), "the package-manager marker")
    with open(os.path.join(folder, "conupdate.cfg")) as f:
        check('<patch version="' in f.read(), "the release's control file")
    control = run_ok([DPKG_DEB, "-e", deb, os.path.join(root, "..", "control")], "dpkg-deb -e")
    check(os.access(os.path.join(root, "..", "control", "postrm"), os.X_OK), "a postrm " + control)


def check_libraries_beside(root):
    """The programs find their libraries in their own folder wherever it lies ($ORIGIN)."""
    folder = os.path.join(root, PROGRAM_FOLDER)
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    for name in PROGRAMS:
        output = run_ok(["ldd", os.path.join(folder, name)], "ldd " + name, env=env)
        for library in LIBRARIES:
            if library in output:
                check(os.path.join(folder, library) in output,
                      "{} loads {} from its own folder:\n{}".format(name, library, output))
    output = run_ok([os.path.join(folder, "ovixconfig"), "2", "13"], "unpacked ovixconfig",
                    env=env)
    check("=" in output, "ovixconfig answers: " + output)


def elf_files(folder):
    """Programs and shared libraries below a build folder (CMake's own scratch folders aside)."""
    for top, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        for name in files:
            path = os.path.join(top, name)
            if os.path.islink(path) or not (os.access(path, os.X_OK) or ".so" in name):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def check_build_runpaths(base):
    """Programs run from the build folder never load libraries from the current folder: no empty
    RUNPATH entry (which means the current folder), only absolute or $ORIGIN-based ones. A
    libsodium.so.23 planted in the working folder stays unloaded by the build's ovix-sign."""
    for path in elf_files(BUILD):
        dynamic = run_ok(["readelf", "-d", path], "readelf -d " + path)
        for line in dynamic.splitlines():
            if "(RUNPATH)" in line or "(RPATH)" in line:
                entries = line.split("[", 1)[1].rsplit("]", 1)[0].split(":")
                check(all(e.startswith(("/", "$ORIGIN")) for e in entries),
                      "{}: RUNPATH with an empty or relative entry: {}".format(path, line.strip()))
    sign = os.path.join(BUILD, "tools/ovixsign/ovix-sign")
    check(os.access(sign, os.X_OK), "ovix-sign in the build folder")
    work = os.path.join(base, "planted")
    os.mkdir(work)
    with open(os.path.join(work, "libsodium.so.23"), "w") as f:
        f.write("a planted library; loading it fails the program")
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    status, output = run([sign, "keygen", os.path.join(work, "secret.key")], cwd=work, env=env)
    check(status == 0 and "error while loading shared libraries" not in output,
          "ovix-sign from the build folder, run in a folder holding a planted libsodium.so.23 "
          "({}):\n{}".format(status, output))


def processes_under(folder):
    """Pids of the processes whose program file lies in folder (ours alone: a fresh temp root)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink("/proc/{}/exe".format(entry))
            except OSError:
                continue
            if exe.startswith(folder + "/"):
                pids.append(int(entry))
    return pids


def stop_processes_under(folder):
    for _ in range(50):
        pids = processes_under(folder)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


def run_launcher(root, base):
    """The unpacked launcher starts the stand-in main client from its own folder."""
    folder = os.path.join(root, PROGRAM_FOLDER)
    run_ok([CMAKE, "--install", BUILD, "--component", "demo", "--prefix", folder],
           "install of the demo component")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH")}
    for name in ("run", "config", "home"):
        os.mkdir(os.path.join(base, name), 0o700)
    env["OVIX_RUNTIME_DIR"] = os.path.join(base, "run")
    env["OVIX_CONFIG_DIR"] = os.path.join(base, "config")
    env["HOME"] = os.path.join(base, "home")
    # No update server: the updater's one check fails at once on a closed local port.
    env["OVIX_UPDATE_URL"] = "http://127.0.0.1:9"
    # Output into a file: the programs it starts inherit it and outlive the launcher.
    log = os.path.join(base, "launcher.log")
    with open(log, "w") as out:
        status = subprocess.run([os.path.join(folder, "Ovix")], env=env, cwd=env["HOME"],
                                stdout=out, stderr=subprocess.STDOUT, timeout=60).returncode
    with open(log) as f:
        check(status == 0, "launcher exit status {}:\n{}".format(status, f.read()))
    probe = os.path.join(folder, "ovix_ipc_probe")

    def main_client_runs():
        return subprocess.run([probe, "find", "Ovixmain"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    wait_until(main_client_runs, "the main client's window")
    check(subprocess.run([probe, "exists", "CLIENTOvix"], env=env).returncode == 0,
          "the main client holds CLIENTOvix")
    check(any(os.readlink("/proc/{}/exe".format(pid)) == os.path.join(folder, "Ovixmain")
              for pid in processes_under(folder)), "Ovixmain runs from the program folder")


def run_lintian(deb):
    status, output = run([LINTIAN, "--fail-on", "error", "--tag-display-limit", "0", deb],
                         timeout=300)
    print("lintian:\n" + (output or "(nothing to report)\n"))
    check(status == 0, "lintian reports errors")


def main():
    base = tempfile.mkdtemp(prefix="ovix-package-test-", dir="/tmp")
    root = os.path.join(base, "root")
    try:
        check_build_runpaths(base)
        deb = build_package(base)
        check_contents(deb, root)
        check_libraries_beside(root)
        run_launcher(root, base)
        run_lintian(deb)
    except Failure as failure:
        print("FAILED: {}".format(failure), file=sys.stderr)
        return 1
    finally:
        stop_processes_under(os.path.join(root, PROGRAM_FOLDER))
        shutil.rmtree(base, ignore_errors=True)
    print("package test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
