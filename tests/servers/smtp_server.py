#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the tests (aiosmtpd).

Prints "PORT <n>" once it listens, then serves until it is terminated.

Modes:
  plain     SMTP without TLS
  starttls  SMTP offering STARTTLS, with a certificate this script makes
  implicit  TLS from the first byte (as on port 465)
  hang      accepts connections and never answers

Every message that arrives is written to --out as msg-<n>.* files:
  .envelope  "from <addr>", "to <addr>" lines, "tls 0|1", "auth <login>|-"
  .eml       the message as received
  .subject, .from, .to, .body   the decoded header texts and the decoded body (UTF-8)
Every AUTH attempt appends "<mechanism> <login> <ok|refused>" to --out/auth.log.
"""
import argparse
import asyncio
import datetime
import email
import email.policy
import ipaddress
import os
import signal
import socket
import ssl
import sys
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def make_certificate(folder):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([
                x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert_path, key_path)
    return context


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Handler:
    def __init__(self, out, refused):
        self.out = out
        self.refused = set(a.lower() for a in refused)
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 Recipient refused: " + address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out, "msg-%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        lines = ["from " + envelope.mail_from] + ["to " + a for a in envelope.rcpt_tos]
        tls = session.ssl or server.transport.get_extra_info("ssl_object")
        lines.append("tls %d" % (1 if tls else 0))
        login = session.auth_data.login.decode() if session.authenticated and session.auth_data else "-"
        lines.append("auth " + login)
        message = email.message_from_bytes(envelope.original_content or envelope.content, policy=email.policy.default)
        write(base + ".subject", str(message["subject"]))
        write(base + ".from", str(message["from"]))
        write(base + ".to", str(message["to"]))
        write(base + ".body", message.get_content())
        # The envelope last: its presence tells the test that the message is complete.
        write(base + ".envelope.tmp", "\n".join(lines) + "\n")
        os.rename(base + ".envelope.tmp", base + ".envelope")
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="plain", choices=["plain", "starttls", "implicit", "hang"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--auth", default="", help="user:password; authentication is then required")
    parser.add_argument("--refuse", action="append", default=[], help="a recipient the server refuses")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    if args.mode == "hang":
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        print("PORT %d" % listener.getsockname()[1], flush=True)
        held = []
        while True:
            conn, _ = listener.accept()
            held.append(conn)  # never answered, never closed

    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    user, _, password = args.auth.partition(":")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and \
            auth_data.password.decode() == password
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else "?"
        with open(os.path.join(args.out, "auth.log"), "a") as f:
            f.write("%s %s %s\n" % (mechanism, login, "ok" if ok else "refused"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    port = free_port()
    handler = Handler(args.out, args.refuse)
    tls = make_certificate(args.out) if args.mode in ("starttls", "implicit") else None
    kwargs = dict(hostname="127.0.0.1", port=port, data_size_limit=32 * 1024 * 1024)
    server_kwargs = {}
    if args.mode == "starttls":
        server_kwargs["tls_context"] = tls
    if args.mode == "implicit":
        kwargs["ssl_context"] = tls
    if args.auth:
        server_kwargs["authenticator"] = authenticator
        server_kwargs["auth_required"] = True
        server_kwargs["auth_require_tls"] = args.mode == "starttls"
    controller = Controller(handler, server_kwargs=server_kwargs, **kwargs)
    controller.start()
    print("PORT %d" % port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    signal.signal(signal.SIGINT, lambda *a: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
