#!/usr/bin/env python3
"""The demo provider's web services, over HTTPS on loopback.

  https_peer.py <state-dir>

Reads <state-dir>/peer.json (certificate, key, account, password, jobs file, wished ports),
listens on two loopback ports and writes "<web> <soap>" to <state-dir>/ports once both listen:
  web:  POST /cgi-bin/getFaxStatus.cgi  the fax status check (a FaxServiceReply)
        POST /cgi-bin/sendfax_http.cgi  the fax upload: a well-formed form is accepted (return-code
                                        100) and filed into INBOX.InQueue as a queued job; an
                                        unknown number gets 401, a wrong login 310
        GET  /update/plimsa.xml, /update/vintor.xml
                                        the update descriptions: the current build, so
                                        nothing is offered and the update check ends quietly
  soap: POST /                          the account check telephonyFaxCheckLogin (SOAP 1.1)
Stops on SIGTERM. Logs one line per request (never a body: it holds the password).
"""
import datetime
import hmac
import http.server
import json
import os
import re
import signal
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sample_faxes  # noqa: E402  the mail format of the demo's faxes

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
MAX_BODY = 32 * 1024 * 1024
# Wrong logins in a row before the service answers "too many attempts", and for how long.
MAX_BAD_LOGINS = 5
LOCKOUT_SECONDS = 60


def xml_bytes(root):
    return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="utf-8", xml_declaration=False)


def fax_reply(code, msg="", value="", jobs=()):
    root = ET.Element("fax")
    ET.SubElement(root, "return-code").text = str(code)
    ET.SubElement(root, "msg").text = msg
    ET.SubElement(root, "value").text = value
    for job_id, job_code, job_msg, job_value in jobs:
        job = ET.SubElement(root, "job", id=job_id)
        ET.SubElement(job, "return-code").text = str(job_code)
        ET.SubElement(job, "msg").text = job_msg
        ET.SubElement(job, "value").text = job_value
    return xml_bytes(root)


class Provider:
    def __init__(self, config):
        self.account = config["account"]
        self.password = config["password"]
        self.aliases = config["aliases"]
        self.jobs_path = config["jobs"]
        self.inqueue = config["inqueue"]
        self.unknown_numbers = set(config.get("unknown_numbers", []))
        self.lock = threading.Lock()
        self.bad_logins = 0
        self.locked_until = 0.0

    def credentials_ok(self, number, password):
        return (hmac.compare_digest(number.encode("utf-8"), self.account.encode("utf-8"))
                and hmac.compare_digest(password.encode("utf-8"), self.password.encode("utf-8")))

    def load_jobs(self):
        try:
            with open(self.jobs_path, encoding="utf-8") as handle:
                return json.load(handle)
        except (OSError, ValueError):
            return {}

    def job_answer(self, jobs, job_id):
        job = jobs.get(job_id)
        if job is None:
            return job_id, 404, "Identifiant inconnu", ""
        code, msg, value = job["code"], job["msg"], job["value"]
        if value == "page":
            # A job being sent moves on a page every 15 seconds.
            value = str(int(time.time()) // 15 % max(1, job.get("pages", 1)) + 1)
        elif value == "retry":
            retry = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=25)
            value = retry.strftime("%Y-%m-%dT%H:%M:00Z")
        return job_id, code, msg, value

    def status(self, form):
        account = form.get("account", [""])[0]
        password = form.get("password", [""])[0]
        if not self.credentials_ok(account, password):
            return fax_reply(401, "Identifiants incorrects")
        jobs = self.load_jobs()
        return fax_reply(0, "OK", "", [self.job_answer(jobs, job_id) for job_id in form.get("jobid", [])])

    def upload(self, form):
        """Files an accepted fax into INBOX.InQueue, where the status check reports it queued."""
        if form is None:
            return fax_reply(505, "Formulaire incorrect", "multipart")
        text = {name: content.decode("latin-1") for name, (file_name, content) in form.items() if file_name is None}
        pdf = form.get("pdfFile", (None, b""))
        if pdf[0] is None or not pdf[1].startswith(b"%PDF") or not text.get("number", "").isdigit():
            return fax_reply(505, "Formulaire incomplet", "pdfFile/number")
        if not self.credentials_ok(text.get("account", ""), text.get("password", "")):
            return fax_reply(310, "Identifiants incorrects")
        if text["number"] in self.unknown_numbers:
            return fax_reply(401, "Numéro inconnu de la démonstration")
        schedule = None
        if "dateSchedule" in text:
            try:
                schedule = datetime.datetime.strptime(text["dateSchedule"], "%Y-%m-%dT%H:%M:%SZ UTC")
            except ValueError:
                return fax_reply(505, "Date incorrecte", text["dateSchedule"])
        with self.lock:
            jobs = self.load_jobs()
            job = str(max([7310000] + [int(job) for job in jobs if job.isdigit()]) + 7)
            self.file_in_queue(job, text, pdf, schedule)
            jobs[job] = {"code": 101, "msg": "En file d'attente", "value": "", "pages": int(text.get("pages") or 1)}
            with open(self.jobs_path + ".tmp", "w", encoding="utf-8") as handle:
                json.dump(jobs, handle, ensure_ascii=False, indent=1)
            os.replace(self.jobs_path + ".tmp", self.jobs_path)
        return fax_reply(100, "FAX accepté", job)

    def file_in_queue(self, job, text, pdf, schedule):
        moment = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        boundary = sample_faxes.BOUNDARY
        mail = ("Date: %s\r\n" % sample_faxes.rfc2822(moment, "")
                + "From: <%s@demo.invalid>\r\n" % self.account
                + "To: \"Demo Fax\" <%s>\r\n" % sample_faxes.PROVIDER
                + "Subject: Fax %s\r\n" % job
                + "Message-ID: <%s.%d@demo.invalid>\r\n" % (job, int(moment.timestamp()))
                + "MIME-Version: 1.0\r\nX-Mailtype: Fax\r\n"
                + "X-Brenk-Fax-Target: %s\r\n" % text["number"])
        if text.get("attn"):
            mail += "X-Brenk-Fax-Target-Attn: %s\r\n" % sample_faxes.q_word(text["attn"])
        mail += ("X-Brenk-Fax-From: %s\r\n" % (text.get("cidnum") or self.account)
                 + "X-Brenk-Fax-Jobid: %s\r\n" % job
                 + "X-Brenk-Fax-jobtag: %s\r\n" % sample_faxes.q_word(pdf[0], "UTF-8")
                 + "X-Brenk-Fax-Pages: %s\r\n" % (text.get("pages") or "0")
                 + "X-Brenk-Fax-Quality: %s\r\n" % text.get("quality", "normal")
                 + "X-Brenk-Fax-Status: %s\r\n" % sample_faxes.q_word("En attente"))
        if schedule:
            mail += "X-Brenk-Fax-Date-Schedule: %s\r\n" % schedule.strftime("%Y-%m-%dT%H:%M:%S")
        mail += ('Content-Type: multipart/mixed; boundary="%s"\r\n\r\n' % boundary
                 + "--%s\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" % boundary
                 + "FAX %s vers %s.\r\n" % (job, text["number"])
                 + sample_faxes.pdf_part("FAX master document", "document-%s.pdf" % job, pdf[1])
                 + "--%s--\r\n" % boundary)
        name = "%d.M%sP%d.plimsa-demo" % (int(moment.timestamp()), job, os.getpid())
        temporary = os.path.join(self.inqueue, "tmp", name)
        with open(temporary, "wb") as handle:
            handle.write(mail.encode("utf-8"))
        folder = os.stat(self.inqueue)
        if os.getuid() == 0:
            # The mail belongs to the user that Dovecot reads it as.
            os.chown(temporary, folder.st_uid, folder.st_gid)
        os.rename(temporary, os.path.join(self.inqueue, "new", name))

    def check_login(self, number, password):
        """The text of the return value, or the list of aliases for a good login."""
        with self.lock:
            now = time.monotonic()
            if now < self.locked_until:
                return "soap:451"
            if self.credentials_ok(number, password):
                self.bad_logins = 0
                return list(self.aliases)
            self.bad_logins += 1
            if self.bad_logins >= MAX_BAD_LOGINS:
                self.bad_logins = 0
                self.locked_until = now + LOCKOUT_SECONDS
                return "soap:451"
            return "soap:202"


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def namespace_of(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def soap_envelope(body_child):
    ET.register_namespace("soap", SOAP_ENV)
    envelope = ET.Element("{%s}Envelope" % SOAP_ENV)
    ET.SubElement(envelope, "{%s}Body" % SOAP_ENV).append(body_child)
    return xml_bytes(envelope)


def soap_fault(code, text):
    fault = ET.Element("{%s}Fault" % SOAP_ENV)
    ET.SubElement(fault, "faultcode").text = "soap:" + code
    ET.SubElement(fault, "faultstring").text = text
    return soap_envelope(fault)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "DemoProvider/1"
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s %s\n" % (self.server.name, self.log_date_time_string(), fmt % args))

    def answer(self, status, body, content_type="text/xml; charset=UTF-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.answer(411 if length < 0 else 413, b"", "text/plain")
            return None
        return self.rfile.read(length)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path in UPDATE_DESCRIPTIONS:
            self.answer(200, update_description())
        else:
            self.answer(404, b"", "text/plain")

    def do_POST(self):
        body = self.read_body()
        if body is None:
            return
        path = urllib.parse.urlsplit(self.path).path
        route = self.server.routes.get(path)
        if route is None:
            self.answer(404, b"", "text/plain")
            return
        route(self, body)


UPDATE_DESCRIPTIONS = ("/update/plimsa.xml", "/update/vintor.xml")
CURRENT_BUILD = "1.1.3"


def update_description():
    root = ET.Element("update")
    windows = ET.SubElement(root, "windows")
    for package in ("default", "portable"):
        entry = ET.SubElement(windows, package)
        ET.SubElement(entry, "lastBuild").text = CURRENT_BUILD
        # Never fetched: the build is not newer than the client's.
        ET.SubElement(entry, "file").text = "https://localhost/update/%s-%s" % (package, CURRENT_BUILD)
        ET.SubElement(entry, "md5sum").text = ""
    ET.SubElement(root, "details").text = ""
    return xml_bytes(root)


def status_route(handler, body):
    form = urllib.parse.parse_qs(body.decode("ascii", "replace"), keep_blank_values=True)
    handler.answer(200, handler.server.provider.status(form))


def parse_form(content_type, body):
    """The fields of a multipart/form-data body as name -> (file name or None, bytes), or None
    when the body is not one well-formed form with the boundary of its header."""
    match = re.fullmatch(r"multipart/form-data; boundary=([-0-9A-Za-z'()+_,./:=?]{1,70})", content_type or "")
    if not match:
        return None
    delimiter = b"--" + match.group(1).encode("ascii")
    opening, closing = delimiter + b"\r\n", b"\r\n" + delimiter + b"--\r\n"
    if not body.startswith(opening) or not body.endswith(closing):
        return None
    form = {}
    for part in body[len(opening):-len(closing)].split(b"\r\n" + opening):
        head, separator, content = part.partition(b"\r\n\r\n")
        named = re.match(rb'Content-Disposition: form-data; name="([^"\r\n]*)"(?:; filename="([^"\r\n]*)")?',
                         head)
        if not separator or not named or named.group(1) in form:
            return None
        file_name = named.group(2).decode("utf-8", "replace") if named.group(2) is not None else None
        form[named.group(1).decode("latin-1")] = (file_name, content)
    return form


def upload_route(handler, body):
    form = parse_form(handler.headers.get("Content-Type"), body)
    handler.answer(200, handler.server.provider.upload(form))


def soap_route(handler, body):
    try:
        envelope = ET.fromstring(body)
        soap_body = next(child for child in envelope if local_name(child.tag) == "Body")
        method = next(iter(soap_body))
    except (ET.ParseError, StopIteration):
        handler.answer(500, soap_fault("Client", "Malformed SOAP request"))
        return
    if local_name(method.tag) != "telephonyFaxCheckLogin":
        handler.answer(500, soap_fault("Client", "Unknown method"))
        return
    arguments = {local_name(child.tag): (child.text or "") for child in method}
    result = handler.server.provider.check_login(arguments.get("number", ""), arguments.get("password", ""))
    namespace = namespace_of(method.tag)
    response = ET.Element("{%s}telephonyFaxCheckLoginResponse" % namespace if namespace
                          else "telephonyFaxCheckLoginResponse")
    if namespace:
        ET.register_namespace("ns", namespace)
    returned = ET.SubElement(response, "return")
    if isinstance(result, str):
        returned.text = result
    else:
        for alias in result:
            ET.SubElement(returned, "item").text = alias
    handler.answer(200, soap_envelope(response))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, port, routes, provider, context):
        self.name = name
        self.routes = routes
        self.provider = provider
        self.context = context
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake runs in the request's thread, so a slow client holds no one else up.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        sys.stderr.write("%s: connection from %s failed: %s\n" % (self.name, client_address[0], sys.exc_info()[1]))


def listen(name, wished, routes, provider, context):
    """The wished port when it is free (a restarted demo keeps its ports), else any."""
    for port in ([wished] if wished else []) + [0]:
        try:
            return Server(name, port, routes, provider, context)
        except OSError:
            continue
    raise OSError("no loopback port for " + name)


def main():
    state = sys.argv[1]
    with open(os.path.join(state, "peer.json"), encoding="utf-8") as handle:
        config = json.load(handle)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(config["cert"], config["key"])
    provider = Provider(config)
    web = listen("web", config.get("web_port", 0),
                 {"/cgi-bin/getFaxStatus.cgi": status_route, "/cgi-bin/sendfax_http.cgi": upload_route},
                 provider, context)
    soap = listen("soap", config.get("soap_port", 0), {"/": soap_route}, provider, context)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    threads = [threading.Thread(target=server.serve_forever, daemon=True) for server in (web, soap)]
    for thread in threads:
        thread.start()
    ports = os.path.join(state, "ports")
    with open(ports + ".tmp", "w", encoding="utf-8") as handle:
        handle.write("%d %d\n" % (web.server_address[1], soap.server_address[1]))
    os.replace(ports + ".tmp", ports)
    while not stop.wait(3600):
        pass
    # Requests still running end with the process: they are the demo's own, nothing to save.
    for server in (web, soap):
        server.server_close()
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
