#!/usr/bin/env python3
"""Installs the dialer bridge for Chromium for the current user: the extension (with content
scripts for exactly the origins in the settings file `webcall-origins`) and the manifest that
names ringlet-host as the native-messaging host for it.

    install.py --host /usr/lib/ovix/ringlet-host
               [--origins FILE]        default: <settings folder>/webcall-origins
               [--extension-dir DIR]   default: ~/.local/share/ovix/ringlet-extension
               [--hosts-dir DIR]       default: ~/.config/chromium/NativeMessagingHosts

Load the extension folder once in chrome://extensions ("Load unpacked"), or start Chromium with
--load-extension=DIR. Run this again after changing the origins file."""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import sys

HOST_NAME = "org.ovix.ringlet"
HERE = os.path.dirname(os.path.abspath(__file__))
FILES = ["background.js", "dialhost-bridge.js", "dialhost-page.js"]
ORIGIN = re.compile(r"^(http|https)://([A-Za-z0-9.-]+)(?::([0-9]{1,5}))?$")


def settings_folder():
    if os.environ.get("OVIX_CONFIG_DIR"):
        return os.environ["OVIX_CONFIG_DIR"]
    base = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(base, "ovix")


def canonical(line):
    """The exact origin of a line, or None; the same rules as the host's."""
    match = ORIGIN.match(line)
    if not match:
        return None
    scheme, host, port = match.group(1), match.group(2).lower(), match.group(3)
    if host.startswith(".") or host.endswith("."):
        return None
    if port is not None:
        number = int(port)
        if number == 0 or number > 65535:
            return None
        if (scheme, number) in (("http", 80), ("https", 443)):
            port = None
        else:
            port = str(number)
    return scheme + "://" + host + (":" + port if port else "")


def read_origins(path):
    origins = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            origin = canonical(line)
            if origin is None:
                print("install: ignoring a line that is not an exact origin: " + line,
                      file=sys.stderr)
            elif origin not in origins:
                origins.append(origin)
    return origins


def extension_id(manifest):
    der = base64.b64decode(manifest["key"])
    digest = hashlib.sha256(der).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--origins", default=os.path.join(settings_folder(), "webcall-origins"))
    parser.add_argument("--extension-dir",
                        default=os.path.expanduser("~/.local/share/ovix/ringlet-extension"))
    parser.add_argument("--hosts-dir",
                        default=os.path.expanduser("~/.config/chromium/NativeMessagingHosts"))
    args = parser.parse_args()

    host = os.path.abspath(args.host)
    if not os.access(host, os.X_OK):
        sys.exit("install: not an executable host: " + host)
    origins = read_origins(args.origins)
    if not origins:
        sys.exit("install: no origin listed in " + args.origins)

    with open(os.path.join(HERE, "manifest.template.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    matches = [origin + "/*" for origin in origins]
    for script in manifest["content_scripts"]:
        script["matches"] = matches

    os.makedirs(args.extension_dir, exist_ok=True)
    for name in FILES:
        shutil.copyfile(os.path.join(HERE, name), os.path.join(args.extension_dir, name))
    with open(os.path.join(args.extension_dir, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
    with open(os.path.join(args.extension_dir, "origins.json"), "w", encoding="utf-8") as f:
        json.dump(origins, f)

    os.makedirs(args.hosts_dir, exist_ok=True)
    host_manifest = {
        "name": HOST_NAME,
        "description": "Ringlet dialer host",
        "path": host,
        "type": "stdio",
        "allowed_origins": ["chrome-extension://%s/" % extension_id(manifest)],
    }
    with open(os.path.join(args.hosts_dir, HOST_NAME + ".json"), "w", encoding="utf-8") as f:
        json.dump(host_manifest, f, indent=2)
    print("extension %s in %s; host manifest in %s" %
          (extension_id(manifest), args.extension_dir, args.hosts_dir))


if __name__ == "__main__":
    main()
