#!/usr/bin/python3
"""An FTP server for tests: plain FTP, explicit TLS (AUTH TLS) or implicit TLS, on a
free port of 127.0.0.1, serving one folder to one user.

    ftp_server.py --root DIR --state DIR [--tls none|explicit|implicit]
                  [--user U --password P] [--no-mlsd] [--cert valid|expired|wrong-host]
                  [--xcrc] [--port N] [--host 127.x.y.z] [--drop-listing TEXT]

Everything it makes (certificate, key) goes into --state. It prints "PORT <n>" and, with
TLS, "CERT <path of the certificate in PEM>" and "FINGERPRINT <its SHA-256, AB:CD:...>", then "READY" on standard output once it
listens, then
serves until it gets SIGTERM or SIGINT, or its standard input closes (so a test that dies
never leaves it behind).
"""
import argparse
import os
import sys
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

from serverlib import stop_with_parent


def make_certificate(state, kind, host):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.set_serial_number(int.from_bytes(os.urandom(8), "big"))
    name = host if kind != "wrong-host" else "other.example"
    cert.get_subject().CN = name
    cert.set_issuer(cert.get_subject())
    alt = ("IP:" + host).encode() if kind != "wrong-host" else b"DNS:other.example"
    cert.add_extensions([
        crypto.X509Extension(b"subjectAltName", False, alt),
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
    ])
    if kind == "expired":
        cert.set_notBefore(b"20000101000000Z")
        cert.set_notAfter(b"20010101000000Z")
    else:
        cert.gmtime_adj_notBefore(-3600)
        cert.gmtime_adj_notAfter(3600 * 24)
    cert.set_pubkey(key)
    cert.sign(key, "sha256")
    cert_path = os.path.join(state, "server-cert.pem")
    key_path = os.path.join(state, "server-key.pem")
    with open(cert_path, "wb") as f:
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    with open(os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    return cert_path, key_path


class TlsData(TLS_DTPHandler):
    # A client may start the data connection's TLS handshake before it sends the transfer
    # command; pyftpdlib's data handler would take those early bytes for a hang-up.
    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


def add_xcrc(handler_class):
    """A subclass answering XCRC <path> with the file's CRC-32 (as some servers do)."""
    class Handler(handler_class):
        proto_cmds = dict(handler_class.proto_cmds)
        proto_cmds["XCRC"] = dict(perm="r", auth=True, arg=True,
                                  help="Syntax: XCRC <SP> file-name (CRC-32 of a file).")

        def ftp_XCRC(self, path):
            try:
                crc = 0
                with open(path, "rb") as f:
                    while True:
                        chunk = f.read(1 << 20)
                        if not chunk:
                            break
                        crc = zlib.crc32(chunk, crc)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return
            self.respond("250 %08X" % crc)

        def handle(self):
            self._extra_feats = list(getattr(self, "_extra_feats", [])) + ["XCRC"]
            super().handle()
    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--state", required=True)
    p.add_argument("--tls", default="none", choices=["none", "explicit", "implicit"])
    p.add_argument("--user", default="tester")
    p.add_argument("--password", default="secret")
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--xcrc", action="store_true")
    p.add_argument("--cert", default="valid", choices=["valid", "expired", "wrong-host"])
    p.add_argument("--port", type=int, default=0)
    # Hangs up when a listing of a folder whose path holds this text is asked for (a
    # connection that drops in the middle of a listing).
    p.add_argument("--drop-listing", default="")
    # Implicit TLS is FTPS on port 990: a test takes an address of its own in 127.0.0.0/8
    # so that several such servers can run at once.
    p.add_argument("--host", default="127.0.0.1")
    args = p.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    cert_path = None
    if args.tls == "none":
        base = FTPHandler
    else:
        cert_path = os.path.join(args.state, "server-cert.pem")
        key_path = os.path.join(args.state, "server-key.pem")
        if not os.path.exists(cert_path):  # a restart keeps its certificate
            cert_path, key_path = make_certificate(args.state, args.cert, args.host)

        class Tls(TLS_FTPHandler):
            pass
        Tls.certfile = cert_path
        Tls.keyfile = key_path
        Tls.ssl_context = None
        Tls.dtp_handler = TlsData
        Tls.tls_control_required = True
        Tls.tls_data_required = True
        if args.tls == "implicit":
            class Implicit(Tls):
                # The TLS handshake comes first, before the greeting.
                def handle(self):
                    self.secure_connection(self.ssl_context)
                    self._pbsz = True
                    super().handle()
            base = Implicit
        else:
            base = Tls

    class Handler(base):
        proto_cmds = dict(base.proto_cmds)
        if args.no_mlsd:
            proto_cmds.pop("MLSD", None)
            proto_cmds.pop("MLST", None)

        def _dropping(self, path):
            if args.drop_listing and args.drop_listing in path:
                self.close()
                return True
            return False

        def ftp_MLSD(self, path):
            if not self._dropping(path):
                return super().ftp_MLSD(path)

        def ftp_LIST(self, path):
            if not self._dropping(path):
                return super().ftp_LIST(path)
    if args.xcrc:
        Handler = add_xcrc(Handler)
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.passive_ports = None
    Handler.banner = "quillmere test server ready"
    Handler.auth_failed_timeout = 0.1

    if not args.host.startswith("127."):
        sys.exit("test servers listen on loopback addresses only")
    server = FTPServer((args.host, args.port), Handler)
    server.max_cons = 256
    port = server.socket.getsockname()[1]
    print("PORT %d" % port, flush=True)
    print("HOST %s" % args.host, flush=True)
    if cert_path:
        print("CERT %s" % cert_path, flush=True)
        from OpenSSL import crypto
        pem = open(cert_path, "rb").read()
        print("FINGERPRINT %s" % crypto.load_certificate(crypto.FILETYPE_PEM, pem).digest("sha256").decode(),
              flush=True)
    print("READY", flush=True)

    def stop():
        server.close_all()
        os._exit(0)
    stop_with_parent(stop)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.DEBUG if os.environ.get("QM_SERVER_DEBUG") else logging.ERROR)
    main()
