#!/usr/bin/env python3
"""Waits until the demo's Dovecot serves: TLS verified against the demo CA, LOGIN accepted.

  wait_imap.py <host> <port> <ca.pem> <user> <seconds>   (password in DEMO_PASSWORD)

Right after its start Dovecot may greet before its authentication process is up; so this
retries until a login works or the time is over. Exit status 0 when serving.
"""
import imaplib
import os
import ssl
import sys
import time


def main():
    host, port, ca, user, seconds = sys.argv[1:6]
    password = os.environ.get("DEMO_PASSWORD", "")
    context = ssl.create_default_context(cafile=ca)
    deadline = time.monotonic() + float(seconds)
    last = "no attempt"
    while time.monotonic() < deadline:
        try:
            with imaplib.IMAP4_SSL(host, int(port), ssl_context=context, timeout=5) as imap:
                imap.login(user, password)
                imap.logout()
                return 0
        except (OSError, imaplib.IMAP4.error) as error:
            last = str(error)
        time.sleep(0.1)
    sys.stderr.write("the demo IMAP server does not serve: %s\n" % last)
    return 1


if __name__ == "__main__":
    sys.exit(main())
