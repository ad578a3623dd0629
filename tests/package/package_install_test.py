#!/usr/bin/env python3
"""The Debian package installed for real: dpkg -i puts it on this machine, a normal user
(nobody, through setpriv) starts the installed updater, which says in one line that the
package manager updates this installation and changes nothing; run-time files such as a
pending update package are put where an older updater run as root left them; dpkg -r and
dpkg -P then leave nothing behind: a listing of every place the package touches is the same
before and after. Needs root and a machine without the package; otherwise it says so and
passes without touching anything."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = os.environ["OVIX_BUILD_DIR"]
CPACK = os.environ["OVIX_CPACK"]
PLACES = ["/opt", "/usr/bin", "/usr/share/applications", "/usr/share/man/man1",
          "/usr/share/icons/hicolor/128x128/apps", "/var/lib/dpkg/info"]
LINE = ("Pullpatch: this installation is updated by the system's package manager; "
        "nothing was changed\n")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)
    return result.returncode, result.stdout + result.stderr


def listing():
    entries = set()
    for place in PLACES:
        for folder, folders, files in os.walk(place):
            for name in folders + files:
                path = os.path.join(folder, name)
                if place == "/var/lib/dpkg/info" and not name.startswith("ovix."):
                    continue
                entries.add(path)
    return entries


def installed():
    status, output = run(["dpkg-query", "-W", "-f=${Status}", "ovix"])
    return status == 0 and "installed" in output and "not-installed" not in output


def main():
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("note: needs root and setpriv; the installation test was skipped")
        return 0
    status, _ = run(["dpkg-query", "-W", "ovix"])
    if status == 0:
        print("note: a package named ovix is known to dpkg here; it is left alone and the "
              "installation test was skipped")
        return 0
    base = tempfile.mkdtemp(prefix="ovix-install-test-", dir="/tmp")
    os.chmod(base, 0o755)
    before = listing()
    try:
        status, output = run([CPACK, "-G", "DEB", "--config",
                              os.path.join(BUILD, "CPackConfig.cmake"), "-B", base], cwd=BUILD)
        check(status == 0, "cpack:\n" + output)
        deb = glob.glob(os.path.join(base, "*.deb"))[0]
        status, output = run(["dpkg", "-i", deb])
        check(status == 0, "dpkg -i:\n" + output)
        check(os.path.isfile("/opt/ovix/package-managed"), "the marker is installed")
        installed_files = sorted(os.listdir("/opt/ovix"))

        # The installed updater, started by hand by a normal user.
        home = os.path.join(base, "home")
        os.mkdir(home)
        os.mkdir(os.path.join(home, "run"), 0o700)
        os.mkdir(os.path.join(home, "config"), 0o700)
        for folder in (home, os.path.join(home, "run"), os.path.join(home, "config")):
            os.chown(folder, 65534, 65534)
        env = {"PATH": "/usr/bin:/bin", "HOME": home,
               "OVIX_RUNTIME_DIR": os.path.join(home, "run"),
               "OVIX_CONFIG_DIR": os.path.join(home, "config"),
               "OVIX_UPDATE_URL": "http://127.0.0.1:9"}
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "/opt/ovix/Pullpatch"], env=env, capture_output=True,
                                text=True, timeout=60)
        check(result.returncode == 18, "exit code {}".format(result.returncode))
        check(result.stderr == LINE, "stderr {!r}".format(result.stderr))
        with open(os.path.join(home, "config", "update.log")) as f:
            check(LINE in f.read(), "the line is in update.log")
        check(sorted(os.listdir("/opt/ovix")) == installed_files, "nothing changed in /opt/ovix")
        status, output = run(["dpkg", "-V", "ovix"])
        check(status == 0 and output == "", "dpkg -V: " + output)

        # What an updater run as root before this release left in the program folder.
        os.makedirs("/opt/ovix/Download")
        for name in ("Download/update.ovix", "Download/update.ovix.sig", "conupdateup.cfg",
                     "conupdateshow.cfg", "Ovix.unverified.down"):
            with open(os.path.join("/opt/ovix", name), "w") as f:
                f.write("left at run time\n")
        status, output = run(["dpkg", "-r", "ovix"])
        check(status == 0, "dpkg -r:\n" + output)
        check(not os.path.exists("/opt/ovix"), "dpkg -r leaves no /opt/ovix: {}".format(
            os.listdir("/opt/ovix") if os.path.isdir("/opt/ovix") else ""))
        status, output = run(["dpkg", "-P", "ovix"])
        check(status == 0, "dpkg -P:\n" + output)
        after = listing()
        check(after == before, "left behind: {}; gone: {}".format(
            sorted(after - before), sorted(before - after)))
    except Failure as failure:
        print("FAILED: {}".format(failure), file=sys.stderr)
        return 1
    finally:
        if installed() or os.path.exists("/var/lib/dpkg/info/ovix.list"):
            run(["dpkg", "-P", "ovix"])
        shutil.rmtree(base, ignore_errors=True)
    print("installation test passed: dpkg -i, the marker for nobody, dpkg -r and -P")
    return 0


if __name__ == "__main__":
    sys.exit(main())
