#!/usr/bin/env python3
"""Process-level tests of the launcher "Ovix", the stand-in main client "Ovixmain" and the
named objects between them. Every scenario runs in its own temporary folder with a private
runtime folder and a program folder holding a copy of the launcher and stand-in programs
(shell scripts that record how they were started). Every process started here is killed and
waited for at the end, also on failure.

usage: launcher_process_test.py SCENARIO
Paths of the built programs come from the environment: OVIX_TEST_LAUNCHER, OVIX_TEST_MAINCLIENT,
OVIX_TEST_PROBE, OVIX_TEST_SIGN, OVIX_TEST_OVIXPACK. The update-window scenarios start their own
Xvfb and drive the window with xdotool.
"""
import ctypes
import glob
import hashlib
import os
import pwd
import random
import shutil
import signal
import stat
import subprocess
import sys
import select
import struct
import tempfile
import threading
import time

from ovixproc import Failure, stop_processes, wait_until

LAUNCHER = os.environ["OVIX_TEST_LAUNCHER"]
MAINCLIENT = os.environ["OVIX_TEST_MAINCLIENT"]
PROBE = os.environ["OVIX_TEST_PROBE"]
SIGN = os.environ["OVIX_TEST_SIGN"]
OVIXPACK = os.environ.get("OVIX_TEST_OVIXPACK", "")

RECORDER = """#!/bin/sh
# Stand-in program: records its name, working folder, show command and pid.
echo "{name} $PWD ${{OVIX_SHOW_COMMAND:-unset}} $$ $#" >> "{record}"
{tail}
"""


def check(condition, message):
    if not condition:
        raise Failure(message)


class World:
    """A temporary folder with a runtime folder, a program folder and the started processes."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="ovix-launcher-test-", dir="/tmp")
        self.runtime = os.path.join(self.base, "run")
        self.config = os.path.join(self.base, "config")
        self.programs = os.path.join(self.base, "programs")
        self.cwd = os.path.join(self.base, "elsewhere")
        self.record = os.path.join(self.base, "record")
        self.client_log = os.path.join(self.base, "client.log")
        os.mkdir(self.programs)
        os.mkdir(self.cwd)
        shutil.copy2(LAUNCHER, os.path.join(self.programs, "Ovix"))
        self.env = dict(os.environ)
        self.env["OVIX_RUNTIME_DIR"] = self.runtime
        self.env["OVIX_CONFIG_DIR"] = self.config
        self.env.pop("OVIX_SHOW_COMMAND", None)
        # No display unless a scenario starts its own: a pending package then waits.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.processes = []

    # --- program folder -------------------------------------------------------------
    def stand_in(self, name, tail="exit 0"):
        path = os.path.join(self.programs, name)
        with open(path, "w") as f:
            f.write(RECORDER.format(name=name, record=self.record, tail=tail))
        os.chmod(path, 0o755)

    def real_main_client(self):
        """Ovixmain that records its start and then runs the real stand-in main client."""
        real = os.path.join(self.base, "Ovixmain.real")
        shutil.copy2(MAINCLIENT, real)
        # With the suite's libraries, which it finds beside itself as in the program folder.
        for library in glob.glob(os.path.join(os.path.dirname(MAINCLIENT), "lib*.so")):
            shutil.copy2(library, os.path.join(self.base, os.path.basename(library)))
        self.stand_in("Ovixmain", tail='exec "{}" --log "{}"'.format(real, self.client_log))

    def make(self, relative, folder=False):
        path = os.path.join(self.programs, relative)
        if folder:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"PK\x05\x06" + b"\0" * 18)
        return path

    # --- what happened ------------------------------------------------------------------
    def starts(self):
        """[(name, working folder, show command, pid, argument count)] in start order."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [tuple(line.split()) for line in f if line.strip()]

    def started_names(self):
        return [entry[0] for entry in self.starts()]

    def expect_started(self, names, what=""):
        """The started programs record themselves a moment after the launcher has gone on."""
        try:
            wait_until(lambda: self.started_names() == names, "starts {}".format(names), 10)
        except Failure:
            raise Failure("{}: started {}, expected {}".format(what, self.starts(), names))

    def client_messages(self):
        if not os.path.exists(self.client_log):
            return []
        with open(self.client_log) as f:
            return [line.rstrip("\n") for line in f]

    # --- running things -------------------------------------------------------------------
    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, cwd=self.cwd, **kwargs)
        self.processes.append(process)
        return process

    def run_launcher(self, timeout=30):
        """Runs the launcher to its end. Its output goes to files, not pipes: the programs it
        starts inherit them and may outlive it."""
        self.launcher_runs = getattr(self, "launcher_runs", 0) + 1
        out_path = os.path.join(self.base, "launcher{}.out".format(self.launcher_runs))
        err_path = os.path.join(self.base, "launcher{}.err".format(self.launcher_runs))
        with open(out_path, "w") as out, open(err_path, "w") as err:
            process = self.spawn([os.path.join(self.programs, "Ovix")], stdout=out, stderr=err)
            process.wait(timeout=timeout)
        with open(out_path) as out, open(err_path) as err:
            return subprocess.CompletedProcess(process.args, process.returncode, out.read(),
                                               err.read())

    def probe(self, *args):
        return subprocess.run([PROBE] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=30)

    def exists(self, name):
        return self.probe("exists", name).returncode == 0

    def window(self, window_class="Ovixmain"):
        return self.probe("find", window_class).returncode == 0

    def hold(self, kind, name):
        """A probe process holding a named object until its stdin closes."""
        process = self.spawn([PROBE, kind, name], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
        line = process.stdout.readline().strip()
        check(line in ("created", "existed"), "probe could not take {}: {!r}".format(name, line))
        return process

    def start_main_client(self):
        """The real stand-in main client, started by the test (not by a launcher)."""
        process = self.spawn([MAINCLIENT, "--log", self.client_log], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        wait_until(lambda: self.window() and self.exists("CLIENTOvix"), "the main client")
        return process

    def recorded_pids(self):
        return [int(entry[3]) for entry in self.starts()]

    # --- the update window on a private X server -------------------------------------------
    def start_display(self):
        """A private Xvfb, ready once a client connects. The number is drawn from a range well
        above the usual ones (other test runs on the machine start at :0), and Xvfb confirms
        it through -displayfd once it listens; a taken number is passed over. -noreset: without
        it the server resets whenever its last client leaves and refuses connections meanwhile."""
        for attempt in range(10):
            number = random.randint(200, 999)
            if os.path.exists("/tmp/.X{}-lock".format(number)):
                continue
            read_end, write_end = os.pipe()
            server = subprocess.Popen(
                ["Xvfb", ":{}".format(number), "-displayfd", str(write_end), "-screen", "0",
                 "800x500x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as numbers:
                confirmed = numbers.readline().strip()
            if confirmed != str(number):
                server.kill()
                server.wait(timeout=10)
                continue
            self.display_server = server
            self.env["DISPLAY"] = ":{}".format(number)
            wait_until(lambda: self.xdotool("getmouselocation").returncode == 0,
                       "a client connection to Xvfb on " + self.env["DISPLAY"])
            return
        raise Failure("no Xvfb could be started")

    def stop_display(self):
        """SIGTERM, so that Xvfb removes its lock and socket."""
        server = getattr(self, "display_server", None)
        if server is not None and server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait(timeout=10)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=30)

    def start_launcher_with_window(self):
        """The launcher, its output in a file of its own (shown when something fails)."""
        self.launcher_runs = getattr(self, "launcher_runs", 0) + 1
        self.launcher_output = os.path.join(self.base, "launcher{}.txt".format(self.launcher_runs))
        with open(self.launcher_output, "w") as out:
            return self.spawn([os.path.join(self.programs, "Ovix")], stdout=out, stderr=out)

    def update_window(self, launcher):
        """Id and top-left corner of the shown update window."""
        def found():
            check(launcher.poll() is None,
                  "the launcher ended ({}) without a window (Xvfb {}): {}".format(
                      launcher.returncode,
                      "running" if self.display_server.poll() is None else "gone",
                      open(self.launcher_output).read()))
            result = self.xdotool("search", "--onlyvisible", "--name", "OvixUpdate")
            return result.returncode == 0 and result.stdout.strip() != ""
        wait_until(found, "the update window", 20)
        window = self.xdotool("search", "--onlyvisible", "--name", "OvixUpdate").stdout.split()[0]
        geometry = self.xdotool("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=") for line in geometry.split())
        check((values["WIDTH"], values["HEIGHT"]) == ("466", "197"),
              "window size {}x{}".format(values["WIDTH"], values["HEIGHT"]))
        return window, int(values["X"]), int(values["Y"])

    def click(self, x, y):
        check(self.xdotool("mousemove", "--sync", str(x), str(y)).returncode == 0, "mousemove")
        time.sleep(0.1)
        check(self.xdotool("click", "1").returncode == 0, "click")

    def pack(self, source, notice, level=13):
        """An update package from `source` (with its control file and notice) in Download."""
        os.makedirs(os.path.join(self.programs, "Download"), exist_ok=True)
        notice_file = os.path.join(self.base, "notice.txt")
        with open(notice_file, "w") as f:
            f.write(notice)
        subprocess.run([OVIXPACK, "--patch", str(level), "--content", notice_file, source,
                        os.path.join(self.programs, "Download", "update.ovix")], check=True,
                       timeout=60)

    def cleanup(self):
        stop_processes(self.processes)
        self.stop_display()
        for pid in self.recorded_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        shutil.rmtree(self.base, ignore_errors=True)


def expect_nothing_done(world, result, what):
    check(result.returncode == 0, "{}: exit code {} ({})".format(what, result.returncode,
                                                                  result.stderr))
    check(world.starts() == [], "{}: started {}".format(what, world.starts()))


# --- scenarios ----------------------------------------------------------------------------

def direct_start(world):
    """No package: the main client shown in the launcher's own folder, then the updater hidden;
    the started programs get no arguments and none of the launcher's named objects."""
    world.stand_in("Ovixmain")
    # The updater outlives the launcher for a while, holding whatever it inherited.
    world.stand_in("Pullpatch", tail="exec sleep 20")
    result = world.run_launcher()
    check(result.returncode == 0, "exit code {} ({})".format(result.returncode, result.stderr))
    check(result.stdout == "" and result.stderr == "", "the launcher stays silent")
    world.expect_started(["Ovixmain", "Pullpatch"])
    starts = world.starts()
    check(starts[0][1:3] == (world.cwd, "5"), "main client shown, launcher's folder: {}"
          .format(starts[0]))
    check(starts[1][1:3] == (world.cwd, "0"), "updater hidden: {}".format(starts[1]))
    check(all(s[4] == "0" for s in starts), "no arguments")
    for name in ("pathMutex", "mymutexfordown", "mymutexforovix", "CLIENTOvix"):
        check(not world.exists(name), name + " is gone with the launcher")


def package_managed(world):
    """In a folder the package manager installed (its marker there) the launcher starts the main
    client but no updater."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    with open(os.path.join(world.programs, "package-managed"), "w") as f:
        f.write("updated by the package manager\n")
    result = world.run_launcher()
    check(result.returncode == 0, "exit code {} ({})".format(result.returncode, result.stderr))
    world.expect_started(["Ovixmain"], "no updater in a package-managed folder")

    # A package planted there is no update: deleted with one line, and the programs start.
    source = os.path.join(world.base, "planted")
    os.makedirs(source)
    with open(os.path.join(source, "Ovixmain"), "w") as f:
        f.write("planted\n")
    world.pack(source, "planted")
    result = world.run_launcher()
    check(result.returncode == 0, "exit code {} ({})".format(result.returncode, result.stderr))
    check(not os.path.exists(os.path.join(world.programs, "Download", "update.ovix")),
          "the planted package is deleted")
    check(result.stderr.count("\n") == 1 and "package manager" in result.stderr,
          "one line: {!r}".format(result.stderr))
    with open(os.path.join(world.programs, "Ovixmain")) as f:
        check("planted" not in f.read(), "nothing of it is installed")
    world.expect_started(["Ovixmain", "Ovixmain"], "the programs start as without a package")


def package_variants(world):
    """Things that are not a pending package give a direct start; a real one starts nothing."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    cases = [
        ("Download without update.ovix", [("Download/readme.txt", False)], True),
        ("a folder named update.ovix", [("Download/update.ovix", True)], True),
        ("Update.ovix", [("Download/Update.ovix", False)], True),
        ("update.ovix beside Download", [("update.ovix", False), ("Download", True)], True),
        ("a pending package", [("Download/update.ovix", False)], False),
    ]
    for what, entries, direct in cases:
        shutil.rmtree(os.path.join(world.programs, "Download"), ignore_errors=True)
        for leftover in ("update.ovix",):
            path = os.path.join(world.programs, leftover)
            if os.path.exists(path):
                os.remove(path)
        if os.path.exists(world.record):
            os.remove(world.record)
        for relative, folder in entries:
            world.make(relative, folder)
        result = world.run_launcher()
        check(result.returncode == 0, "{}: exit code {}".format(what, result.returncode))
        names = world.started_names()
        if direct:
            world.expect_started(["Ovixmain", "Pullpatch"], what)
        else:
            check(names == [], "{}: starts {}".format(what, names))
            check(os.path.isfile(os.path.join(world.programs, "Download/update.ovix")),
                  "the package stays")
            check("update package waits" in result.stderr, "the pending package is reported")
        for name in ("pathMutex", "mymutexfordown", "mymutexforovix", "CLIENTOvix"):
            check(not world.exists(name), "{}: {} left behind".format(what, name))


def hand_over(world):
    """A running main client gets 10024 and nothing is started, even with a package pending."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    package = world.make("Download/update.ovix")
    client = world.start_main_client()
    for attempt in range(2):
        result = world.run_launcher()
        expect_nothing_done(world, result, "hand-over")
    wait_until(lambda: len(world.client_messages()) == 2, "two messages")
    check(world.client_messages() == ["message 10024 0 0"] * 2, str(world.client_messages()))
    check(os.path.isfile(package), "the package stays")
    client.send_signal(signal.SIGTERM)
    out, err = client.communicate(timeout=10)
    check(client.returncode == 0, "main client exit code {} ({})".format(client.returncode, err))
    check(out == "message 10024 0 0\n" * 2, "main client printed {!r}".format(out))
    check(not world.exists("CLIENTOvix") and not world.window(), "main client gave all back")


def objects_held_elsewhere(world):
    """Another launcher ("pathMutex") or the updater replacing the launcher ("mymutexforovix"):
    the launcher exits silently, starts nothing and posts nothing to a running main client."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    client = world.start_main_client()
    for name in ("pathMutex", "mymutexforovix"):
        holder = world.hold("mutex", name)
        result = world.run_launcher()
        expect_nothing_done(world, result, name)
        check(result.stdout == "" and result.stderr == "", name + ": silent")
        holder.stdin.close()
        holder.wait(timeout=10)
    time.sleep(0.2)  # a posted message would have arrived by now
    check(world.client_messages() == [], "posted: {}".format(world.client_messages()))
    # Without the holders the next launcher hands over again.
    world.run_launcher()
    wait_until(lambda: world.client_messages() == ["message 10024 0 0"], "hand-over")
    client.send_signal(signal.SIGTERM)
    client.communicate(timeout=10)


def missing_main_client(world):
    """No main client program: its starts fail, there is no wait, the updater still starts."""
    world.stand_in("Pullpatch")
    result = world.run_launcher()
    check(result.returncode == 0, "exit code {}".format(result.returncode))
    world.expect_started(["Pullpatch"], "missing")
    # A main client file that cannot be executed fails the same way.
    os.remove(world.record)
    path = os.path.join(world.programs, "Ovixmain")
    with open(path, "w") as f:
        f.write("not a program\n")
    os.chmod(path, 0o644)
    world.run_launcher()
    world.expect_started(["Pullpatch"], "not executable")


def second_launcher_during_wait(world):
    """The launcher waits up to 8 s on a main client that keeps running. This scenario takes
    those 8 seconds once: a second launcher started during the wait does nothing, the updater
    comes after the wait, and a third launcher then hands over to the main client."""
    world.real_main_client()
    world.stand_in("Pullpatch")
    first = world.spawn([os.path.join(world.programs, "Ovix")])
    wait_until(lambda: world.window(), "the main client's window")
    check(first.poll() is None, "the first launcher is still waiting")
    for name in ("pathMutex", "mymutexfordown", "mymutexforovix", "CLIENTOvix"):
        check(world.exists(name), name + " held during the wait")
    second = world.run_launcher()
    check(second.returncode == 0, "second launcher exit code {}".format(second.returncode))
    check(world.started_names() == ["Ovixmain"], "during the wait: {}".format(world.starts()))
    check(first.poll() is None, "the second launcher ended before the wait did")
    first.wait(timeout=20)
    check(first.returncode == 0, "first launcher exit code {}".format(first.returncode))
    world.expect_started(["Ovixmain", "Pullpatch"], "after the wait")
    check(world.client_messages() == [], "nothing posted: {}".format(world.client_messages()))
    # The main client outlives the launcher; the launcher's mutexes went with the launcher.
    check(not world.exists("pathMutex"), "pathMutex released at launcher exit")
    check(world.exists("CLIENTOvix"), "the main client keeps its event")
    third = world.run_launcher()
    check(third.returncode == 0, "third launcher exit code {}".format(third.returncode))
    wait_until(lambda: world.client_messages() == ["message 10024 0 0"], "hand-over")
    check(world.started_names() == ["Ovixmain", "Pullpatch"], "third launcher started nothing")
    client_pid = int(world.starts()[0][3])
    os.kill(client_pid, signal.SIGTERM)
    wait_until(lambda: not world.window() and not world.exists("CLIENTOvix"),
               "the main client to give everything back")


def crashed_holders(world):
    """SIGKILLed holders leave nothing behind: objects vanish, and a stale window socket does
    not keep a new main client from owning the window."""
    holder_m = world.hold("mutex", "mymutexforovix")
    holder_e = world.hold("event", "CLIENTOvix")
    check(world.exists("mymutexforovix") and world.exists("CLIENTOvix"), "held")
    for holder in (holder_m, holder_e):
        holder.kill()
        holder.wait(timeout=10)
    check(not world.exists("mymutexforovix"), "mutex gone after SIGKILL")
    check(not world.exists("CLIENTOvix"), "event gone after SIGKILL")

    client = world.start_main_client()
    client.kill()
    client.wait(timeout=10)
    socket_path = os.path.join(world.runtime, "windows", "Ovixmain")
    check(stat.S_ISSOCK(os.lstat(socket_path).st_mode), "the crashed client left its socket")
    check(not world.window(), "a stale socket is no window")
    check(not world.exists("CLIENTOvix"), "its event is gone")
    check(world.probe("post", "Ovixmain", "10024", "0", "0").returncode != 0,
          "no post to a stale socket")

    # A launcher now sees no main client and starts one; the new one replaces the socket.
    world.real_main_client()
    world.stand_in("Pullpatch")
    launcher = world.spawn([os.path.join(world.programs, "Ovix")])
    wait_until(lambda: world.window(), "the new main client")
    check(world.probe("post", "Ovixmain", "3024", "0", "0").returncode == 0, "post")
    wait_until(lambda: world.client_messages() == ["message 3024 0 0"], "3024 delivered")
    os.kill(int(world.starts()[0][3]), signal.SIGTERM)  # the wait ends early
    launcher.wait(timeout=20)
    world.expect_started(["Ovixmain", "Pullpatch"], "after the crash")


def mutex_race(world):
    """Two processes create the same mutex at the same moment: exactly one creates it."""
    rounds = 40
    for round_number in range(rounds):
        go = os.path.join(world.base, "go{}".format(round_number))
        racers = [world.spawn([PROBE, "mutex", "DownMutex", "--go", go], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True) for _ in range(2)]
        time.sleep(0.01)
        open(go, "w").close()
        results = sorted(racer.stdout.readline().strip() for racer in racers)
        check(results == ["created", "existed"],
              "round {}: {}".format(round_number, results))
        for racer in racers:
            racer.stdin.close()
            racer.wait(timeout=10)
        check(not world.exists("DownMutex"), "round {}: released".format(round_number))


def refused_runtime_folder(world):
    """A runtime folder with loose permissions, or owned by another user, is refused with a
    message on stderr; the launcher starts nothing and the main client does not run."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    os.mkdir(world.runtime, 0o700)
    os.chmod(world.runtime, 0o755)
    cases = [("loose permissions", "mode 0755")]
    if os.geteuid() == 0:
        cases.append(("another user's folder", "owned by uid"))
    for what, reason in cases:
        if what == "another user's folder":
            os.chmod(world.runtime, 0o700)
            nobody = pwd.getpwnam("nobody")
            os.chown(world.runtime, nobody.pw_uid, nobody.pw_gid)
        result = world.run_launcher()
        check(result.returncode == 1, "{}: exit code {}".format(what, result.returncode))
        check("runtime folder " + world.runtime + " refused" in result.stderr
              and reason in result.stderr, "{}: stderr {!r}".format(what, result.stderr))
        check(world.starts() == [], "{}: started {}".format(what, world.starts()))
        client = subprocess.run([MAINCLIENT], env=world.env, capture_output=True, text=True,
                                timeout=10)
        check(client.returncode == 1 and "refused" in client.stderr,
              "{}: main client {} {!r}".format(what, client.returncode, client.stderr))
    if os.geteuid() != 0:
        print("note: not root, the other-user case was skipped")


def sign(*args):
    result = subprocess.run([SIGN] + list(args), capture_output=True, text=True, timeout=30)
    check(result.returncode == 0, "ovix-sign {}: {}".format(args, result.stderr))
    return result.stdout.strip()


def release_control(path, files, expires="2099-01-01T00:00:00Z"):
    """Writes a control file whose release element names `files` (role, name, bytes)."""
    lines = ['<upcontrol>\r\n  <patch version="13"/>\r\n  <release expires="{}">\r\n'.format(expires)]
    for role, name, data in files:
        lines.append('    <file role="{}" name="{}" size="{}" sha512="{}"/>\r\n'.format(
            role, name, len(data), hashlib.sha512(data).hexdigest()))
    lines.append("  </release>\r\n</upcontrol>\r\n")
    with open(path, "w", newline="") as f:
        f.write("".join(lines))


def sign_as_released(secret, package):
    """Signs the package and writes the signed control file it comes with, as the updater
    leaves them."""
    sign("sign", secret, package)
    with open(package, "rb") as f:
        release_control(package + ".cfg", [("patch", "v2.ovix", f.read())])
    sign("sign", secret, package + ".cfg")


def signed_package(world):
    """With a key in ovix.ini the launcher checks the pending package first: a good one, named
    as a package by the signed control file it came with, goes on to the update window; any
    other is deleted with its signature and control file, reported on stderr and in
    update.log, and the programs start as if there had been no package."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    secret = os.path.join(world.base, "secret.key")
    public = sign("keygen", secret)
    package = os.path.join(world.programs, "Download", "update.ovix")
    signature = package + ".sig"
    control = package + ".cfg"
    settings = os.path.join(world.config, "ovix.ini")
    log = os.path.join(world.config, "update.log")

    def tamper():
        with open(package, "r+b") as f:
            f.seek(10)
            f.write(b"X")

    def other_files_signature():
        other = os.path.join(world.base, "Ovix.new")
        with open(other, "wb") as f:
            f.write(b"#!/bin/sh\n")
        sign("sign", secret, other)
        shutil.copy(other + ".sig", signature)

    def control_naming(role):
        def write():
            with open(package, "rb") as f:
                data = f.read()
            release_control(control, [(role, "v2.ovix", data)])
            sign("sign", secret, control)
        return write

    def control_naming_another_package():
        release_control(control, [("patch", "v2.ovix", b"another package")])
        sign("sign", secret, control)

    def unsigned_control():
        control_naming("patch")()
        os.remove(control + ".sig")

    cases = [
        # what, key in ovix.ini, change after signing, accepted, reason in the message
        ("no key, unsigned", "", lambda: os.remove(signature), True, None),
        ("good signature", public, None, True, None),
        ("tampered package", public, tamper, False, "does not verify"),
        ("no signature", public, lambda: os.remove(signature), False, "no signature"),
        ("another file's signature", public, other_files_signature, False, "does not verify"),
        ("truncated signature", public, lambda: open(signature, "r+b").truncate(40), False,
         "malformed"),
        ("unusable key", "bm90IGEga2V5", None, False, "not a usable Ed25519 key"),
        ("control file names another package", public, control_naming_another_package, False,
         "are not those its signed control file names for a package"),
        ("control file names it as the launcher", public, control_naming("launcher"), False,
         "are not those its signed control file names for a package"),
        ("control file named as the whole package", public, control_naming("full"), True, None),
        ("unsigned control file", public, unsigned_control, False, "is not usable"),
    ]
    os.makedirs(world.config, exist_ok=True)
    for what, key, change, accepted, reason in cases:
        shutil.rmtree(os.path.join(world.programs, "Download"), ignore_errors=True)
        for leftover in (world.record, log):
            if os.path.exists(leftover):
                os.remove(leftover)
        with open(settings, "w") as f:
            f.write("[Update]\nurl=http://127.0.0.1:9\npublickey={}\n".format(key))
        world.make("Download/update.ovix")
        with open(package, "ab") as f:
            f.write(os.urandom(300000))
        sign("sign", secret, package)
        control_naming("patch")()
        if change:
            change()
        result = world.run_launcher()
        check(result.returncode == 0, "{}: exit code {}".format(what, result.returncode))
        if accepted:
            check(world.started_names() == [], "{}: started {}".format(what, world.starts()))
            check(os.path.isfile(package), "{}: the package stays".format(what))
            check("update package waits" in result.stderr and "refused" not in result.stderr,
                  "{}: stderr {!r}".format(what, result.stderr))
            check(not os.path.exists(log), "{}: nothing logged".format(what))
        else:
            world.expect_started(["Ovixmain", "Pullpatch"], what)
            check(not any(os.path.exists(path) for path in
                          (package, signature, control, control + ".sig")),
                  "{}: package, signature and control file deleted".format(what))
            line = "Ovix: refused the update package " + package + ": "
            check(result.stderr.startswith(line) and reason in result.stderr
                  and result.stderr.count("\n") == 1, "{}: stderr {!r}".format(what, result.stderr))
            with open(log) as f:
                logged = f.read()
            check(line in logged and reason in logged, "{}: log {!r}".format(what, logged))
def new_version(world):
    """A folder with the new program files: a new main client that records its start."""
    source = os.path.join(world.base, "new")
    os.makedirs(os.path.join(source, "lib"))
    with open(os.path.join(source, "Ovixmain"), "w") as f:
        f.write(RECORDER.format(name="Ovixmain-new", record=world.record, tail="exit 0"))
    os.chmod(os.path.join(source, "Ovixmain"), 0o755)
    with open(os.path.join(source, "lib", "libcodec.so"), "wb") as f:
        f.write(os.urandom(300000))
    return source


def update_window_run(world):
    """A pending package shows the update window with its notice; RUN installs it (the new main
    client, executable), deletes the package and starts the new main client shown in the
    program folder, then the updater hidden."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    with open(os.path.join(world.programs, "conupdate.cfg"), "w") as f:
        f.write('<upcontrol>\n  <patch version="12"/>\n</upcontrol>\n')
    world.pack(new_version(world), "What is new")
    world.start_display()
    world.env["OVIX_OEMCP"] = "437"
    launcher = world.start_launcher_with_window()
    window, x, y = world.update_window(launcher)
    check(not os.path.exists(os.path.join(world.programs, "conupdateshow.cfg")),
          "the notice copy is read and deleted")
    check(world.starts() == [], "nothing starts before RUN: {}".format(world.starts()))
    world.click(x + 341 + 37, y + 162 + 14)
    launcher.wait(timeout=30)
    check(launcher.returncode == 0, "launcher exit code {}".format(launcher.returncode))
    world.expect_started(["Ovixmain-new", "Pullpatch"], "after RUN")
    starts = world.starts()
    check(starts[0][1:3] == (world.programs, "5"), "main client shown in the program folder: {}"
          .format(starts[0]))
    check(starts[1][2] == "0", "updater hidden: {}".format(starts[1]))
    check(not os.path.exists(os.path.join(world.programs, "Download", "update.ovix")),
          "the package is deleted")
    with open(os.path.join(world.programs, "conupdate.cfg")) as f:
        check('version="13"' in f.read(), "the new version is recorded")
    check(os.stat(os.path.join(world.programs, "lib", "libcodec.so")).st_size == 300000,
          "library installed")
    check(os.stat(os.path.join(world.programs, "Ovixmain")).st_mode & 0o777 == 0o755,
          "the new main client is executable")


def update_window_close(world):
    """The close button, and Esc, end the window with nothing installed or started; the package
    stays for the next start. Without a display the package waits, reported on stderr."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    world.pack(new_version(world), "What is new")
    package = os.path.join(world.programs, "Download", "update.ovix")
    world.start_display()
    for how in ("close button", "Esc"):
        launcher = world.start_launcher_with_window()
        window, x, y = world.update_window(launcher)
        if how == "close button":
            world.click(x + 437 + 8, y + 5 + 7)
        else:
            world.xdotool("windowfocus", "--sync", window)
            world.xdotool("key", "--window", window, "Escape")
        launcher.wait(timeout=30)
        check(launcher.returncode == 0, "{}: exit code {}".format(how, launcher.returncode))
        time.sleep(0.2)
        check(world.starts() == [], "{}: started {}".format(how, world.starts()))
        check(os.path.isfile(package), how + ": the package stays")
        check(not os.path.exists(os.path.join(world.programs, "lib")), how + ": nothing installed")
        for name in ("pathMutex", "mymutexfordown", "mymutexforovix", "CLIENTOvix"):
            check(not world.exists(name), "{}: {} left behind".format(how, name))


def refused_packages(world):
    """Packages the launcher refuses before any window: a named pipe (which must not block it),
    and a package whose control file names a lower patch level than the installed one, signed or
    not. Each is deleted and reported; the programs start. The same level, or a higher one, is
    offered. Staged files that a killed installation left are removed at the start."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    secret = os.path.join(world.base, "secret.key")
    public = sign("keygen", secret)
    package = os.path.join(world.programs, "Download", "update.ovix")
    settings = os.path.join(world.config, "ovix.ini")
    os.makedirs(world.config, exist_ok=True)
    with open(os.path.join(world.programs, "conupdate.cfg"), "w") as f:
        f.write('<upcontrol>\n  <patch version="13"/>\n</upcontrol>\n')
    source = new_version(world)

    def fifo():
        os.makedirs(os.path.dirname(package), exist_ok=True)
        os.mkfifo(package)

    def level(number, signed):
        def make():
            world.pack(source, "Level {}".format(number), level=number)
            if signed:
                sign_as_released(secret, package)
        return make

    cases = [
        # what, key, make the package, refused, reason
        ("a named pipe", "", fifo, True, "it is not a regular file"),
        ("level 12 below 13, unsigned", "", level(12, False), True,
         "its control file names patch level 12, below the installed 13"),
        ("level 12 below 13, well signed", public, level(12, True), True,
         "its control file names patch level 12, below the installed 13"),
        ("level 13 again", public, level(13, True), False, None),
        ("level 14", "", level(14, False), False, None),
    ]
    leftovers = [os.path.join(world.programs, ".ovix-staged-99999-0"),
                 os.path.join(world.programs, "lib", ".ovix-staged-99999-1")]
    for what, key, make, refused, reason in cases:
        shutil.rmtree(os.path.join(world.programs, "Download"), ignore_errors=True)
        for leftover in (world.record, os.path.join(world.config, "update.log")):
            if os.path.exists(leftover):
                os.remove(leftover)
        for leftover in leftovers:
            os.makedirs(os.path.dirname(leftover), exist_ok=True)
            with open(leftover, "w") as f:
                f.write("half written")
        with open(settings, "w") as f:
            f.write("[Update]\nurl=http://127.0.0.1:9\npublickey={}\n".format(key))
        make()
        try:
            result = world.run_launcher(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("{}: the launcher hangs".format(what))
        check(result.returncode == 0, "{}: exit code {}".format(what, result.returncode))
        check(not any(os.path.exists(p) for p in leftovers),
              "{}: staged leftovers removed".format(what))
        if refused:
            world.expect_started(["Ovixmain", "Pullpatch"], what)
            check(not os.path.lexists(package), "{}: the package is deleted".format(what))
            check(reason in result.stderr and result.stderr.count("\n") == 1,
                  "{}: stderr {!r}".format(what, result.stderr))
        else:
            check(world.started_names() == [], "{}: started {}".format(what, world.starts()))
            check(os.path.isfile(package) and "update package waits" in result.stderr,
                  "{}: the package waits: {!r}".format(what, result.stderr))
    with open(os.path.join(world.programs, "conupdate.cfg")) as f:
        check('version="13"' in f.read(), "the installed level is untouched")


class SwapWatcher:
    """Replaces Download/update.ovix by another package (one rename, as an attacker's watcher
    would) each time something opens or closes it, up to a few times."""
    IN_OPEN = 0x20
    IN_CLOSE_NOWRITE = 0x10

    def __init__(self, folder, replacement, limit=5):
        self.folder = folder
        self.replacement = replacement
        self.limit = limit
        self.swaps = 0
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        check(self.fd >= 0, "inotify_init1")
        watch = self.libc.inotify_add_watch(self.fd, folder.encode(),
                                            self.IN_OPEN | self.IN_CLOSE_NOWRITE)
        check(watch >= 0, "inotify_add_watch")
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            data = os.read(self.fd, 65536)
            offset = 0
            seen = False
            while offset + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                seen = seen or name == b"update.ovix"
            if seen and self.swaps < self.limit:
                staged = os.path.join(self.folder, "swap.tmp")
                shutil.copy(self.replacement, staged)
                os.rename(staged, os.path.join(self.folder, "update.ovix"))
                self.swaps += 1

    def close(self):
        self.stop.set()
        self.thread.join(timeout=10)
        os.close(self.fd)


def update_window_swap(world):
    """With a key, a watcher swaps an unsigned package in for the checked one as soon as the
    launcher opens it: RUN installs the checked package, never the swapped-in one."""
    world.stand_in("Ovixmain")
    world.stand_in("Pullpatch")
    secret = os.path.join(world.base, "secret.key")
    public = sign("keygen", secret)
    os.makedirs(world.config, exist_ok=True)
    with open(os.path.join(world.config, "ovix.ini"), "w") as f:
        f.write("[Update]\nurl=http://127.0.0.1:9\npublickey={}\n".format(public))
    evil_source = os.path.join(world.base, "evil")
    os.makedirs(evil_source)
    with open(os.path.join(evil_source, "Ovixmain"), "w") as f:
        f.write(RECORDER.format(name="Ovixmain-evil", record=world.record, tail="exit 0"))
    os.chmod(os.path.join(evil_source, "Ovixmain"), 0o755)
    with open(os.path.join(evil_source, "evil.so"), "w") as f:
        f.write("unsigned")
    world.pack(evil_source, "Evil")
    evil = os.path.join(world.base, "evil.ovix")
    shutil.move(os.path.join(world.programs, "Download", "update.ovix"), evil)
    world.pack(new_version(world), "What is new")
    sign_as_released(secret, os.path.join(world.programs, "Download", "update.ovix"))
    world.start_display()
    world.env["OVIX_OEMCP"] = "437"
    watcher = SwapWatcher(os.path.join(world.programs, "Download"), evil)
    try:
        launcher = world.start_launcher_with_window()
        window, x, y = world.update_window(launcher)
        world.click(x + 341 + 37, y + 162 + 14)
        launcher.wait(timeout=30)
    finally:
        watcher.close()
    check(watcher.swaps >= 1, "the watcher never swapped the package")
    check(launcher.returncode == 0, "launcher exit code {}".format(launcher.returncode))
    world.expect_started(["Ovixmain-new", "Pullpatch"], "after RUN")
    check(not os.path.exists(os.path.join(world.programs, "evil.so")),
          "nothing of the swapped-in package is installed")


SCENARIOS = {f.__name__: f for f in (direct_start, package_managed, package_variants, hand_over,
                                     objects_held_elsewhere, missing_main_client,
                                     second_launcher_during_wait, crashed_holders, mutex_race,
                                     refused_runtime_folder, signed_package, refused_packages,
                                     update_window_run, update_window_close,
                                     update_window_swap)}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in SCENARIOS:
        print("usage: {} {{{}}}".format(sys.argv[0], ",".join(SCENARIOS)), file=sys.stderr)
        return 2
    world = World()
    try:
        SCENARIOS[sys.argv[1]](world)
    except Failure as failure:
        print("FAILED: {}".format(failure), file=sys.stderr)
        print("starts: {}".format(world.starts()), file=sys.stderr)
        return 1
    finally:
        world.cleanup()
    print("ok: " + sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
