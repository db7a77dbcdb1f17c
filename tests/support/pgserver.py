"""A private PostgreSQL server for a test: initdb into a temporary directory,
listening only on a Unix socket there, stopped on every path; and a proxy
in front of it that drops a connection at a chosen message."""

import glob
import os
import pwd
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time


def server_bindir():
    """Directory of initdb/postgres/pg_ctl, or None when they are missing."""
    candidates = []
    try:
        out = subprocess.run(["pg_config", "--bindir"], capture_output=True, text=True)
        candidates.append(out.stdout.strip())
    except OSError:
        pass
    candidates += sorted(glob.glob("/usr/lib/postgresql/*/bin"), reverse=True)
    for d in candidates:
        if d and all(os.access(os.path.join(d, p), os.X_OK) for p in ("initdb", "postgres", "pg_ctl")):
            return d
    return None


class PostgresServer:
    """Use as a context manager; `uri(db)` gives the address of a database."""

    def __init__(self, bindir):
        self.bindir = bindir
        self.root = tempfile.mkdtemp(prefix="pgtest-")
        self.data = os.path.join(self.root, "data")
        self.socket = self.root
        self.pid = None
        # The server refuses to run as root; it runs as the postgres user then.
        self.as_user = []
        self.user = pwd.getpwuid(os.geteuid()).pw_name
        if os.geteuid() == 0:
            self.as_user = ["runuser", "-u", "postgres", "--"]
            self.user = "postgres"
            shutil.chown(self.root, "postgres")
        os.chmod(self.root, 0o755)

    def run(self, *args, check=True):
        return subprocess.run(self.as_user + list(args), capture_output=True, text=True,
                              check=check, timeout=120)

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.run(os.path.join(self.bindir, "initdb"), "-D", self.data, "-U", self.user,
                 "-E", "UTF8", "--locale=C.UTF-8", "-A", "trust")
        log = os.path.join(self.root, "log")
        self.run(os.path.join(self.bindir, "pg_ctl"), "-D", self.data, "-l", log, "-w",
                 "-o", "-c listen_addresses='' -c unix_socket_directories='%s' "
                       "-c max_connections=60 -c fsync=off" % self.socket, "start")
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            self.pid = int(f.readline())

    def stop(self):
        if self.pid:
            r = self.run(os.path.join(self.bindir, "pg_ctl"), "-D", self.data, "-m", "immediate",
                         "-w", "stop", check=False)
            # Only when pg_ctl could not stop it, and only while the PID is
            # still this server's: the PID of a server gone may be reused.
            if r.returncode != 0 and self.is_server(self.pid):
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.pid = None
        shutil.rmtree(self.root, True)

    def is_server(self, pid):
        """Whether pid runs a server on this data directory."""
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                return os.fsencode(self.data) in f.read().split(b"\0")
        except OSError:
            return False

    def uri(self, database="postgres"):
        return "postgresql:///%s?host=%s&user=%s" % (database, self.socket, self.user)

    def psql(self, sql, database="postgres"):
        out = subprocess.run([os.path.join(self.bindir, "psql"), "-X", "-q", "-A", "-t",
                              "-v", "ON_ERROR_STOP=1", "-h", self.socket, "-U", self.user,
                              "-d", database, "-c", sql],
                             capture_output=True, text=True, check=True, timeout=120)
        return out.stdout

    def create_database(self, name):
        self.psql('CREATE DATABASE "%s"' % name)
        return self.uri(name)


class CuttingProxy:
    """A Unix socket of its own in front of the server that drops a client's
    connection as the client sends its n-th message after the start-up
    packet (n counted from 1; 0 drops it before the server sees the start-up
    packet), the way a server that goes away mid-conversation looks to the
    client. `uri(db)` gives the address through it. Use as a context manager."""

    def __init__(self, server, cut_at):
        self.server = server
        self.cut_at = cut_at
        self.root = tempfile.mkdtemp(prefix="pgproxy-")
        os.chmod(self.root, 0o755)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(self.root, ".s.PGSQL.5432"))
        self.listener.listen(8)
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(10)
        shutil.rmtree(self.root, True)

    def uri(self, database):
        return "postgresql:///%s?host=%s&user=%s" % (database, self.root, self.server.user)

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            if self.cut_at > 0:
                upstream.connect(os.path.join(self.server.socket, ".s.PGSQL.5432"))
                self.pass_messages(client, upstream)
        except OSError:
            pass
        finally:
            client.close()
            upstream.close()

    def pass_messages(self, client, upstream):
        pending, sent, started = b"", 0, False
        while True:
            readable, _, _ = select.select([client, upstream], [], [], 30)
            if not readable:
                return
            if upstream in readable:
                data = upstream.recv(65536)
                if not data:
                    return
                client.sendall(data)
            if client in readable:
                data = client.recv(65536)
                if not data:
                    return
                pending += data
                while True:
                    # The start-up packet has no type byte; every later
                    # message has one before its length.
                    head = 0 if not started else 1
                    if len(pending) < head + 4:
                        break
                    size = head + struct.unpack("!I", pending[head:head + 4])[0]
                    if len(pending) < size:
                        break
                    if started:
                        sent += 1
                        if sent >= self.cut_at:
                            return
                    upstream.sendall(pending[:size])
                    pending = pending[size:]
                    started = True
