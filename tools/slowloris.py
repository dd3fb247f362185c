#!/usr/bin/env python3
"""Slowloris against a network UPS server, with a client that keeps asking for the UPS.

The attack holds connections from several loopback addresses (127.0.0.2, 127.0.0.3, ...), each
sending one byte now and then and never a whole line, and opens a new one for each the server
closes or refuses. Meanwhile the watcher asks once a second, on a new connection from 127.0.0.1
as upsc does, for ups.status; with --user it also stays logged in on one connection and asks
there, as upsmon does. At the end it prints how many of the watcher's polls were answered and
how many were refused.

  tools/slowloris.py --target 127.0.0.1:3493 --ups kestrel
  tools/slowloris.py --service build/bin      # our service on a UPS simulator, set up here
  tools/slowloris.py --upsd build/bin         # upsd with its Q1 driver on a UPS simulator

--service and --upsd run everything in a temporary folder as the current user on a free
loopback port; the service's power-off is the recorder, so nothing is shut down. --upsd needs
the Debian packages nut-server and nut-client. Linux routes all of 127.0.0.0/8 without setup.
"""

import argparse
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_status(host, port, ups, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if ask_once(host, port, ups, "127.0.0.1", 1.0) == "answered":
            return True
        time.sleep(0.2)
    return False


class Setup:
    """The server under test on a UPS simulator, in a temporary folder."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="slowloris-")
        self.procs = []

    def spawn(self, argv, log, env=None):
        out = open(os.path.join(self.work, log), "wb")
        p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env)
        self.procs.append(p)
        return p

    def simulator(self, bindir, name):
        link = os.path.join(self.work, name)
        self.spawn([os.path.join(bindir, "kestrel-upssim"), "--link", link], name + ".log")
        for _ in range(50):
            if os.path.exists(link):
                return link
            time.sleep(0.1)
        sys.exit("slowloris: the UPS simulator did not start")

    def service(self, bindir, user, password):
        port = free_port()
        tty = self.simulator(bindir, "ups")
        folder = os.path.join(self.work, "ours")
        os.mkdir(folder)
        with open(os.path.join(folder, "Kestrel.ini"), "wb") as f:
            # Ten minutes of battery, the UPS told to switch off after a minute; never reached.
            f.write(b'1,10,0,5,0,2,30,1,2,0,"",0\r\n')
        platform = os.path.join(folder, "platform.ini")
        with open(platform, "w") as f:
            f.write(f"[Ports]\nCOM1={tty}\n[Shutdown]\nCommand={REPO}/tools/poweroff-recorder.sh "
                    f"{self.work}/poweroff.log\n[Network]\nListen=127.0.0.1:{port}\n"
                    f"[NetworkUsers]\n{user}=secondary:{password}\n")
        os.chmod(platform, 0o600)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.spawn([os.path.join(bindir, "kestrel-monitor-service"), "--program-folder", folder],
                   "service.log", env)
        return port, "kestrel", os.path.join(folder, "System.log")

    def upsd(self, bindir, user, password):
        nut = "/lib/nut"
        for f in ("upsd", "nutdrv_qx"):
            if not os.access(os.path.join(nut, f), os.X_OK):
                sys.exit(f"slowloris: {nut}/{f} is missing (install nut-server)")
        port = free_port()
        tty = self.simulator(bindir, "ups")
        conf = os.path.join(self.work, "nut")
        os.mkdir(conf)
        with open(os.path.join(conf, "ups.conf"), "w") as f:
            f.write(f"[sim]\ndriver = nutdrv_qx\nport = {tty}\nprotocol = megatec\n"
                    "pollinterval = 2\n")
        with open(os.path.join(conf, "upsd.conf"), "w") as f:
            f.write(f"LISTEN 127.0.0.1 {port}\n")
        with open(os.path.join(conf, "upsd.users"), "w") as f:
            f.write(f"[{user}]\npassword = {password}\nupsmon secondary\n")
        for name in os.listdir(conf):
            os.chmod(os.path.join(conf, name), 0o600)
        env = dict(os.environ, NUT_CONFPATH=conf, NUT_STATEPATH=conf, NUT_ALTPIDPATH=conf)
        me = os.environ.get("USER") or subprocess.check_output(["id", "-un"], text=True).strip()
        self.spawn([os.path.join(nut, "nutdrv_qx"), "-a", "sim", "-F", "-u", me], "driver.log", env)
        time.sleep(2)
        self.spawn([os.path.join(nut, "upsd"), "-F", "-u", me], "upsd.log", env)
        return port, "sim", os.path.join(self.work, "upsd.log")

    def close(self):
        for p in self.procs:
            p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class Attack:
    """The held connections: one byte each every `interval` seconds, a new one for each lost."""

    def __init__(self, host, port, hosts, per_host, interval):
        self.target = (host, port)
        self.interval = interval
        self.sel = selectors.DefaultSelector()
        self.wanted = [f"127.0.0.{2 + h}" for h in range(hosts) for _ in range(per_host)]
        self.opened = 0
        self.lost = 0
        self.stop = threading.Event()

    def open(self, source, now):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((source, 0))
        try:
            s.connect(self.target)
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return False
        self.opened += 1
        # Spread over the interval, as an attack that does not want to stand out would.
        self.sel.register(s, selectors.EVENT_READ, [source, now + (self.opened % 10) *
                                                    self.interval / 10])
        return True

    def drop(self, key):
        self.sel.unregister(key.fileobj)
        key.fileobj.close()
        self.lost += 1
        self.wanted.append(key.data[0])

    def run(self):
        while not self.stop.is_set():
            now = time.monotonic()
            # A few at a time, so that the server's listen queue drops no handshake.
            for _ in range(min(len(self.wanted), 50)):
                if not self.open(self.wanted[-1], now):
                    break
                self.wanted.pop()
            for key, _ in self.sel.select(timeout=0.05):
                try:
                    gone = key.fileobj.recv(4096) == b""
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    self.drop(key)
            for key in list(self.sel.get_map().values()):
                if key.data[1] <= now:
                    key.data[1] = now + self.interval
                    try:
                        key.fileobj.send(b"G")
                    except BlockingIOError:
                        pass
                    except OSError:
                        self.drop(key)
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()

    def held(self):
        return len(self.sel.get_map())


def ask_once(host, port, ups, source, timeout):
    """One poll as upsc makes it; 'answered', 'refused' (closed or reset unanswered), 'timeout'."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.bind((source, 0))
            s.connect((host, port))
            s.sendall(f"GET VAR {ups} ups.status\n".encode())
            got = b""
            while not got.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    return "refused"
                got += chunk
            s.sendall(b"LOGOUT\n")
            return "answered" if got.startswith(b"VAR ") else "refused"
    except socket.timeout:
        return "timeout"
    except OSError:
        return "refused"


class LoggedIn:
    """A secondary as upsmon is one: logged in on one connection, asking there."""

    def __init__(self, host, port, ups, user, password):
        self.args = (host, port, ups, user, password)
        self.sock = None
        self.reconnects = 0

    def poll(self, timeout):
        host, port, ups, user, password = self.args
        try:
            if self.sock is None:
                self.reconnects += 1
                self.sock = socket.create_connection((host, port), timeout, ("127.0.0.1", 0))
                for line in (f"USERNAME {user}", f"PASSWORD {password}", f"LOGIN {ups}"):
                    if not self.request(line).startswith(b"OK"):
                        raise OSError("login refused")
            return "answered" if self.request(f"GET VAR {ups} ups.status").startswith(
                b"VAR ") else "refused"
        except socket.timeout:
            self.close()
            return "timeout"
        except OSError:
            self.close()
            return "refused"

    def request(self, line):
        self.sock.sendall(line.encode() + b"\n")
        got = b""
        while not got.endswith(b"\n"):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("closed")
            got += chunk
        return got

    def close(self):
        if self.sock:
            self.sock.close()
        self.sock = None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--target", help="host:port of a running server")
    where.add_argument("--service", metavar="BINDIR",
                       help="start our service (kestrel-monitor-service, kestrel-upssim in BINDIR)")
    where.add_argument("--upsd", metavar="BINDIR",
                       help="start upsd and nutdrv_qx on the UPS simulator of BINDIR")
    ap.add_argument("--ups", default="kestrel", help="UPS name with --target (default kestrel)")
    ap.add_argument("--user", help="also poll logged in as this secondary (with --password)")
    ap.add_argument("--password", default="watch")
    ap.add_argument("--hosts", type=int, default=10, help="attacking addresses (default 10)")
    ap.add_argument("--per-host", type=int, default=20, help="connections each (default 20)")
    ap.add_argument("--interval", type=float, default=10, help="s between bytes (default 10)")
    ap.add_argument("--seconds", type=int, default=150, help="how long the watcher polls")
    ap.add_argument("--warm-up", type=float, default=15, help="s of attack before polling")
    args = ap.parse_args()

    setup = None
    log = None
    try:
        if args.target:
            host, _, port = args.target.rpartition(":")
            port, ups = int(port), args.ups
        else:
            setup = Setup()
            user = args.user or "watcher"
            if args.service:
                port, ups, log = setup.service(os.path.abspath(args.service), user, args.password)
            else:
                port, ups, log = setup.upsd(os.path.abspath(args.upsd), user, args.password)
            host = "127.0.0.1"
            if not args.user:
                args.user = user
            if not wait_for_status(host, port, ups, 30):
                sys.exit("slowloris: the server does not answer")

        attack = Attack(host, port, args.hosts, args.per_host, args.interval)
        runner = threading.Thread(target=attack.run)
        runner.start()
        time.sleep(args.warm_up)
        fresh = {"answered": 0, "refused": 0, "timeout": 0}
        kept = {"answered": 0, "refused": 0, "timeout": 0}
        secondary = LoggedIn(host, port, ups, args.user, args.password) if args.user else None
        worst = 0
        streak = 0
        start = time.monotonic()
        for i in range(args.seconds):
            fresh[ask_once(host, port, ups, "127.0.0.1", 2.0)] += 1
            if secondary:
                got = secondary.poll(2.0)
                kept[got] += 1
                streak = 0 if got == "answered" else streak + 1
                worst = max(worst, streak)
            time.sleep(max(0.0, start + i + 1 - time.monotonic()))
        held = attack.held()
        attack.stop.set()
        runner.join()
        if secondary:
            secondary.close()

        polls = args.seconds
        print(f"attack: {args.hosts} addresses x {args.per_host} connections, a byte every "
              f"{args.interval:g} s; {attack.opened} connections opened, {attack.lost} of them "
              f"closed or refused by the server, {held} open at the end")
        print(f"new connection each poll (as upsc): {fresh['answered']}/{polls} answered, "
              f"{fresh['refused']} refused, {fresh['timeout']} timed out")
        if secondary:
            print(f"logged in (as upsmon): {kept['answered']}/{polls} answered, "
                  f"{kept['refused']} refused, {kept['timeout']} timed out, "
                  f"{secondary.reconnects} connection(s), at most {worst} poll(s) in a row missed")
        if log and os.path.exists(log):
            with open(log, "rb") as f:
                lines = [l for l in f.read().decode("utf-8", "replace").splitlines()
                         if "Network" in l or "connection" in l.lower()]
            print(f"log ({os.path.basename(log)}): {len(lines)} line(s) of the network server")
            for line in lines[:40]:
                print("  " + line.strip('"'))
    finally:
        if setup:
            setup.close()


if __name__ == "__main__":
    main()
