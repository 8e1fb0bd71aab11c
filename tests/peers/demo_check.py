#!/usr/bin/env python3
"""Checks a running demo provider as the client meets it, from the environment in <state>/env.

  demo_check.py <state-dir>

IMAP over TLS (verified against the demo CA and the host name): LOGIN, each fax folder
selectable and filled, the fax headers the client fetches present; the status endpoint
answers a FaxServiceReply with one job per job id; the SOAP account check accepts the demo
account with its aliases and refuses a wrong password with soap:202; an upload is accepted and
its fax appears in INBOX.InQueue, queued for the status check, and the unknown number gets 401.
"""
import http.client
import imaplib
import os
import re
import shlex
import ssl
import sys
import urllib.parse
import xml.etree.ElementTree as ET

FOLDERS = ["INBOX", "INBOX.Sent", "INBOX.Failed", "INBOX.InQueue"]
SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
    print(("ok    " if condition else "FAIL  ") + what)


def read_env(path):
    env = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if line.startswith("export "):
                name, value = line[len("export "):].rstrip("\n").split("=", 1)
                env[name] = shlex.split(value)[0] if value else ""
    return env


def check_imap(env, context):
    imap = imaplib.IMAP4_SSL(env["PLIMSA_IMAP_HOST"], int(env["PLIMSA_IMAP_PORT"]), ssl_context=context, timeout=10)
    typ, _ = imap.login(env["PLIMSA_DEMO_NUMBER"], env["PLIMSA_DEMO_PASSWORD"])
    check(typ == "OK", "IMAP LOGIN of the demo account")
    job_ids = []
    for folder in FOLDERS:
        typ, data = imap.select(folder, readonly=True)
        count = int(data[0]) if typ == "OK" else 0
        check(typ == "OK" and count > 0, "SELECT %s: %d messages" % (folder, count))
        if typ != "OK":
            continue
        _, flags = imap.uid("fetch", "1:*", "(FLAGS)")
        flags = [item.decode() for item in flags if item]
        if folder == "INBOX":
            check(any("\\Seen" in f for f in flags) and any("\\Seen" not in f for f in flags),
                  "INBOX holds seen and unseen faxes")
            check(any("\\Deleted" in f for f in flags), "INBOX holds faxes marked deleted")
        _, headers = imap.uid("fetch", "1:*", "(BODY.PEEK[HEADER.FIELDS (X-Mailtype X-Brenk-Fax-Jobid Subject)])")
        text = b"".join(part[1] for part in headers if isinstance(part, tuple)).decode("latin-1")
        faxes = len(re.findall(r"^X-Mailtype: Fax\r$", text, re.M))
        check(faxes >= count - 1, "%s: the messages are fax mails" % folder)
        if folder == "INBOX.InQueue":
            job_ids = re.findall(r"^X-Brenk-Fax-Jobid: (\d+)\r$", text, re.M)
            check(len(job_ids) == count, "every queued fax has a job id")
        if folder == "INBOX.Sent":
            _, body = imap.uid("fetch", "1", "(BODY.PEEK[])")
            mail = body[0][1]
            check(b"Content-Description: FAX master document" in mail
                  and b"Content-Description: FAX AR document" in mail,
                  "a sent fax carries its document and its acknowledgement")
    typ, _ = imap.select("INBOX.Nowhere", readonly=True)
    check(typ != "OK", "SELECT of a folder that does not exist fails")
    imap.logout()
    return job_ids


def post(host_port, context, path, body, content_type):
    host, port = host_port.rsplit(":", 1) if ":" in host_port else (host_port, "443")
    connection = http.client.HTTPSConnection(host, int(port), context=context, timeout=10)
    connection.request("POST", path, body, {"Content-Type": content_type})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, data


def upload_form(env, number):
    boundary = "-" * 27 + "400000000000001"
    parts = [("--%s\r\nContent-Disposition: form-data; name=\"pdfFile\"; filename=\"demo check.pdf\"\r\n"
              "Content-Type: application/forcedownload\r\n\r\n" % boundary).encode() + b"%PDF-1.4\n%%EOF\n\r\n"]
    for name, value in [("number", number), ("attn", "Contr\xf4le"), ("account", env["PLIMSA_DEMO_NUMBER"]),
                        ("password", env["PLIMSA_DEMO_PASSWORD"]), ("pages", "1"), ("keepPdf", "0"),
                        ("quality", "normal")]:
        parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                      % (boundary, name, value)).encode("latin-1"))
    return b"".join(parts) + ("--%s--\r\n" % boundary).encode(), "multipart/form-data; boundary=" + boundary


def queued(env, context):
    imap = imaplib.IMAP4_SSL(env["PLIMSA_IMAP_HOST"], int(env["PLIMSA_IMAP_PORT"]), ssl_context=context, timeout=10)
    imap.login(env["PLIMSA_DEMO_NUMBER"], env["PLIMSA_DEMO_PASSWORD"])
    typ, data = imap.select("INBOX.InQueue", readonly=True)
    _, headers = imap.fetch("1:*", "(BODY.PEEK[HEADER.FIELDS (X-BRENK-FAX-JOBID)])")
    imap.logout()
    return re.findall(rb"X-Brenk-Fax-Jobid: *(\S+)", b"".join(h[1] for h in headers if isinstance(h, tuple)), re.I)


def check_upload(env, context):
    before = queued(env, context)
    status, data = post(env["PLIMSA_WEB_HOST"], context, "/cgi-bin/sendfax_http.cgi", *upload_form(env, "0123456789"))
    root = ET.fromstring(data)
    check(status == 200 and root.findtext("return-code") == "100", "an upload is accepted with code 100")
    job = root.findtext("value") or ""
    after = queued(env, context)
    check(job.encode() in after and job.encode() not in before, "the accepted fax is in INBOX.InQueue as job %s" % job)
    status, data = post(env["PLIMSA_WEB_HOST"], context, "/cgi-bin/getFaxStatus.cgi",
                        "account=%s&password=%s&jobid=%s" % (env["PLIMSA_DEMO_NUMBER"],
                                                              urllib.parse.quote(env["PLIMSA_DEMO_PASSWORD"], safe=""), job),
                        "application/x-www-form-urlencoded")
    codes = [int(j.findtext("return-code")) for j in ET.fromstring(data).iter("job")]
    check(codes == [101], "the uploaded fax is queued for the status check")
    status, data = post(env["PLIMSA_WEB_HOST"], context, "/cgi-bin/sendfax_http.cgi", *upload_form(env, "0899999999"))
    check(ET.fromstring(data).findtext("return-code") == "401", "the demo's unknown number gets 401")


def check_status(env, context, job_ids):
    body = "account=%s&password=%s" % (env["PLIMSA_DEMO_NUMBER"], urllib.parse.quote(env["PLIMSA_DEMO_PASSWORD"], safe=""))
    body += "".join("&jobid=" + job for job in job_ids + ["999"])
    status, data = post(env["PLIMSA_WEB_HOST"], context, "/cgi-bin/getFaxStatus.cgi", body,
                        "application/x-www-form-urlencoded")
    check(status == 200, "status endpoint answers 200")
    root = ET.fromstring(data)
    check(root.tag == "fax", "status answer is a FaxServiceReply")
    codes = {job.get("id"): int(job.findtext("return-code")) for job in root.iter("job")}
    check(set(codes) == set(job_ids + ["999"]), "one job element per job id posted")
    check({100, 101, 102, 267, 281} <= set(codes.values()), "the answers mix codes 100, 101, 102, 267 and 281")
    check(codes.get("999") == 404, "an unknown job id gets 404")
    status, data = post(env["PLIMSA_WEB_HOST"], context, "/cgi-bin/getFaxStatus.cgi",
                        "account=%s&password=wrong&jobid=%s" % (env["PLIMSA_DEMO_NUMBER"], job_ids[0]),
                        "application/x-www-form-urlencoded")
    check(status == 200 and not list(ET.fromstring(data).iter("job")), "wrong credentials get no job status")


def soap_call(env, context, number, password):
    ET.register_namespace("soap", SOAP_ENV)
    envelope = ET.Element("{%s}Envelope" % SOAP_ENV)
    method = ET.SubElement(ET.SubElement(envelope, "{%s}Body" % SOAP_ENV), "{urn:plimsa:telephony}telephonyFaxCheckLogin")
    ET.SubElement(method, "number").text = number
    ET.SubElement(method, "password").text = password
    status, data = post("%s:%s" % (env["PLIMSA_SOAP_HOST"], env["PLIMSA_SOAP_PORT"]), context, "/",
                        ET.tostring(envelope), "text/xml; charset=utf-8")
    returned = ET.fromstring(data).find(".//{urn:plimsa:telephony}telephonyFaxCheckLoginResponse/return")
    return status, returned


def check_soap(env, context):
    status, returned = soap_call(env, context, env["PLIMSA_DEMO_NUMBER"], env["PLIMSA_DEMO_PASSWORD"])
    aliases = [item.text for item in returned] if returned is not None else []
    check(status == 200 and len(aliases) >= 2, "account check accepts the demo account, aliases %s" % aliases)
    status, returned = soap_call(env, context, env["PLIMSA_DEMO_NUMBER"], "wrong")
    check(status == 200 and returned is not None and returned.text == "soap:202", "account check refuses a wrong password")


def main():
    env = read_env(os.path.join(sys.argv[1], "env"))
    context = ssl.create_default_context(cafile=env["PLIMSA_EXTRA_CA_CERTS"])
    job_ids = check_imap(env, context)
    if job_ids:
        check_status(env, context, job_ids)
    check_soap(env, context)
    check_upload(env, context)
    untrusted = ssl.create_default_context()
    try:
        imaplib.IMAP4_SSL(env["PLIMSA_IMAP_HOST"], int(env["PLIMSA_IMAP_PORT"]), ssl_context=untrusted, timeout=10)
        check(False, "a client without the demo CA is refused")
    except ssl.SSLError:
        check(True, "a client without the demo CA is refused")
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
