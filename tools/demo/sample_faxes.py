#!/usr/bin/env python3
"""Writes the demo account's sample faxes into its Maildir, once, before Dovecot first runs.

  sample_faxes.py <maildir> <account-number> <jobs.json>

Every mail is shaped as the provider sends them: "X-Mailtype: Fax", a multipart body whose
boundary stands quoted on the first line of Content-Type, and PDF parts chosen by their
Content-Description ("FAX document" for a received fax, "FAX master document" for a sent
one, "FAX AR document" for its acknowledgement). The PDFs are ours, made by Ghostscript
from a small PostScript page. The status of each queued job goes to jobs.json, which the
demo's status endpoint answers from.
"""
import base64
import datetime
import json
import os
import subprocess
import sys
import tempfile

BOUNDARY = "=_demo+fax?part_0001"
PROVIDER = "fax@demo.invalid"

# Maildir info letters, in the ASCII order Maildir wants them.
SEEN, DELETED = "S", "T"


def q_word(text, charset="ISO-8859-1"):
    """One RFC 2047 Q-encoded word."""
    raw = text.encode(charset)
    out = []
    for byte in raw:
        ch = chr(byte)
        if ch == " ":
            out.append("_")
        elif ch.isalnum() and byte < 0x80:
            out.append(ch)
        else:
            out.append("=%02X" % byte)
    return "=?%s?Q?%s?=" % (charset, "".join(out))


def b_word(text):
    """One RFC 2047 B-encoded UTF-8 word."""
    return "=?UTF-8?B?%s?=" % base64.b64encode(text.encode("utf-8")).decode("ascii")


def plain_or_encoded(text, style):
    if style == "q":
        return q_word(text)
    if style == "b":
        return b_word(text)
    return text


def rfc2822(moment, style):
    """The Date field in the forms the provider's servers use: numeric offsets, or a zone name."""
    local = moment.astimezone(datetime.timezone(datetime.timedelta(hours=1 if style != "cest" else 2)))
    stamp = local.strftime("%a, %d %b %Y %H:%M:%S")
    if style == "cest":
        return stamp + " +0200 (CEST)"
    return stamp + " +0100"


def ps_string(text):
    raw = text.encode("latin-1", "replace")
    out = bytearray()
    for byte in raw:
        if byte in b"()\\":
            out += b"\\"
        out.append(byte)
    return bytes(out)


PS_PROLOGUE = (b"%!PS-Adobe-3.0\n"
               b"/Latin1 { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse }"
               b" forall /Encoding ISOLatin1Encoding def currentdict end definefont pop } def\n"
               b"/DemoBold /Helvetica-Bold Latin1\n/DemoText /Helvetica Latin1\n")


def postscript(target, pages, title, lines):
    """One document: a page per fax page, the title in large type, then the text lines.
    Setting OutputFile starts a new PDF file, so one Ghostscript run makes every document."""
    ps = bytearray(b"<< /OutputFile (" + ps_string(target) + b") /PageSize [595 842] >> setpagedevice\n")
    for page in range(1, pages + 1):
        ps += b"0.2 setgray 40 40 moveto 555 40 lineto 555 802 lineto 40 802 lineto closepath stroke\n"
        ps += b"0 setgray /DemoBold findfont 34 scalefont setfont 72 720 moveto (" + ps_string(title) + b") show\n"
        ps += b"/DemoText findfont 15 scalefont setfont\n"
        y = 680
        for line in lines + ["Page %d / %d" % (page, pages)]:
            ps += b"72 %d moveto (" % y + ps_string(line) + b") show\n"
            y -= 24
        ps += b"/DemoText findfont 10 scalefont setfont 72 60 moveto (" \
              + ps_string("Document de démonstration : aucun vrai FAX n'a été envoyé ni reçu.") + b") show\n"
        ps += b"showpage\n"
    return bytes(ps)


def make_pdfs(workdir, jobs):
    """All documents in one Ghostscript run (a run costs more than the pages it draws)."""
    source = os.path.join(workdir, "documents.ps")
    with open(source, "wb") as handle:
        handle.write(PS_PROLOGUE)
        for name, pages, title, lines in jobs:
            handle.write(postscript(os.path.join(workdir, name + ".pdf"), pages, title, lines))
    subprocess.run(["gs", "-q", "-dSAFER", "--permit-file-write=" + workdir + "/", "-dBATCH", "-dNOPAUSE",
                    "-sDEVICE=pdfwrite", "-sOutputFile=" + os.path.join(workdir, "unused.pdf"), source],
                   check=True, stdin=subprocess.DEVNULL)
    pdfs = {}
    for name, *_ in jobs:
        with open(os.path.join(workdir, name + ".pdf"), "rb") as handle:
            pdfs[name] = handle.read()
    return pdfs


def base64_lines(data):
    encoded = base64.b64encode(data).decode("ascii")
    return "".join(encoded[i:i + 76] + "\r\n" for i in range(0, len(encoded), 76))


def pdf_part(description, file_name, pdf):
    return ("--%s\r\n" % BOUNDARY
            + 'Content-Type: application/pdf; name="%s"\r\n' % file_name
            + "Content-Transfer-Encoding: base64\r\n"
            + "Content-Description: %s\r\n" % description
            + 'Content-Disposition: attachment; filename="%s"\r\n\r\n' % file_name
            + base64_lines(pdf))


def fmt_date(moment):
    return moment.astimezone(datetime.timezone(datetime.timedelta(hours=1))).strftime("%d/%m/%Y %H:%M")


SENDERS = [
    ("0145000003", "Cabinet Durand", ""),
    ("0478123456", "Boulangerie Léger", "q"),
    ("0556987412", "SARL Petit & Fils", ""),
    ("0477254180", "Mairie de Saint-Étienne", "b"),
    ("0320447788", "Notaire Lefèvre", "q"),
    ("0491334455", "Clinique des Îles", "b"),
    ("0241556677", "0241556677", ""),
    ("0388120034", "Garage Müller", "q"),
]
RECIPIENTS = [
    ("0033145678901", "Société Générale des Eaux", "q"),
    ("0033478990011", "Me Françoise Noël", "b"),
    ("0033556001122", "Comptabilité", ""),
    ("0033299887766", "", ""),
    ("0032225551234", "Bureau de Liège", "q"),
    ("0033387654321", "Hôtel du Château", "b"),
]
DOCUMENTS = [("Devis n°42.pdf", "b"), ("Contrat de location.pdf", ""), ("Facture 2024-117.pdf", ""),
             ("Bon de commande été.pdf", "q"), ("Attestation.pdf", ""), ("Relevé de compteur.pdf", "b")]
QUALITIES = ["normal", "high", "best"]
FAILURES = [("Occupé", "17"), ("Pas de réponse", "19"), ("Numéro non attribué", "1"),
            ("Le correspondant n'est pas un télécopieur", "88"), ("Ligne en dérangement", "38")]


class Builder:
    def __init__(self, account, now):
        self.account = account
        self.now = now
        self.mails = []     # (folder, flags, moment, builder of the text, pdf jobs)
        self.pdf_jobs = []
        self.next_job = 7310040

    def pdf(self, name, pages, title, lines):
        self.pdf_jobs.append((name, pages, title, lines))
        return name

    def job_id(self):
        self.next_job += 7
        return str(self.next_job)


def received(b, index, flags, kind="FAX document"):
    number, name, style = SENDERS[index % len(SENDERS)]
    moment = b.now - datetime.timedelta(hours=5 + index * 19, minutes=index * 7)
    pages = 1 + index % 3
    pdf = b.pdf("r%02d" % index, pages, "Demo fax %d" % (index + 1),
                ["De : %s (%s)" % (name, number), "Pour : %s" % b.account, "Date : %s" % fmt_date(moment)])
    subject = plain_or_encoded("%s (%s)" % (number, name), style)

    def text(pdfs):
        return ("Date: %s\r\n" % rfc2822(moment, "cest" if index % 4 == 3 else "")
                + "From: \"Demo Fax\" <%s>\r\n" % PROVIDER
                + "To: <%s@demo.invalid>\r\n" % b.account
                + "Subject: %s\r\n" % subject
                + "Message-ID: <r%d.%d@demo.invalid>\r\n" % (index, int(moment.timestamp()))
                + "MIME-Version: 1.0\r\n"
                + "X-Mailtype: Fax\r\n"
                + "X-Brenk-Fax-Pages: %d\r\n" % pages
                + 'Content-Type: multipart/mixed; boundary="%s"\r\n\r\n' % BOUNDARY
                + "This is a multi-part message in MIME format.\r\n"
                + "--%s\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" % BOUNDARY
                + "FAX de %s, %d page(s).\r\n" % (number, pages)
                + pdf_part(kind, "fax-%s.pdf" % number, pdfs[pdf])
                + "--%s--\r\n" % BOUNDARY)
    b.mails.append(("INBOX", flags, moment, text))


def welcome(b):
    moment = b.now - datetime.timedelta(days=30)

    def text(_pdfs):
        return ("Date: %s\r\n" % rfc2822(moment, "")
                + "From: \"Service client\" <support@demo.invalid>\r\n"
                + "To: <%s@demo.invalid>\r\n" % b.account
                + "Subject: %s\r\n" % b_word("Bienvenue sur votre compte FAX de démonstration")
                + "MIME-Version: 1.0\r\n"
                + "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                + "Bonjour,\r\n\r\nCe compte de démonstration ne vit que sur votre machine.\r\n"
                  "Ce message n'est pas un FAX : le client l'ouvre comme un courrier.\r\n")
    b.mails.append(("INBOX", SEEN, moment, text))


def outgoing(b, folder, index, flags, status, error=None, schedule=None, acknowledged=False):
    """A fax the account sent: queued, sent or failed."""
    target, attn, attn_style = RECIPIENTS[index % len(RECIPIENTS)]
    document, doc_style = DOCUMENTS[index % len(DOCUMENTS)]
    quality = QUALITIES[index % len(QUALITIES)]
    pages = 1 + (index * 2) % 4
    job = b.job_id()
    moment = b.now - datetime.timedelta(hours=3 + index * 23 if folder != "INBOX.InQueue" else 0,
                                        minutes=11 + index * 13)
    tag = "%s%02d" % (folder.rsplit(".", 1)[-1].lower(), index)
    master = b.pdf(tag + "m", pages, "Demo fax %s" % job,
                   ["De : %s" % b.account, ("Pour : %s %s" % (attn, target)).replace("  ", " "), "Document : %s" % document,
                    "Date : %s" % fmt_date(moment)])
    ack = None
    if acknowledged:
        ack = b.pdf(tag + "a", 1, "Accusé de réception",
                    ["FAX %s transmis à %s" % (job, target), "Pages : %d, qualité %s" % (pages, quality),
                     "Date : %s" % fmt_date(moment + datetime.timedelta(minutes=2))])

    def text(pdfs):
        mail = ("Date: %s\r\n" % rfc2822(moment, "cest" if index % 3 == 2 else "")
                + "From: <%s@demo.invalid>\r\n" % b.account
                + "To: \"Demo Fax\" <%s>\r\n" % PROVIDER
                + "Subject: Fax %s\r\n" % job
                + "Message-ID: <%s.%d@demo.invalid>\r\n" % (job, int(moment.timestamp()))
                + "MIME-Version: 1.0\r\n"
                + "X-Mailtype: Fax\r\n"
                + "X-Brenk-Fax-Target: %s\r\n" % target)
        if attn:
            mail += "X-Brenk-Fax-Target-Attn: %s\r\n" % plain_or_encoded(attn, attn_style)
        mail += ("X-Brenk-Fax-From: %s\r\n" % b.account
                 + "X-Brenk-Fax-Jobid: %s\r\n" % job
                 + "X-Brenk-Fax-jobtag: %s\r\n" % plain_or_encoded(document, doc_style)
                 + "X-Brenk-Fax-Pages: %d\r\n" % pages
                 + "X-Brenk-Fax-Quality: %s\r\n" % quality
                 + "X-Brenk-Fax-Status: %s\r\n" % q_word(status))
        if error:
            mail += "X-Brenk-Fax-Error: %s\r\n" % error
        if schedule:
            mail += "X-Brenk-Fax-Date-Schedule: %s\r\n" % schedule.strftime("%Y-%m-%dT%H:%M:%S")
        mail += ('Content-Type: multipart/mixed; boundary="%s"\r\n\r\n' % BOUNDARY
                 + "This is a multi-part message in MIME format.\r\n"
                 + "--%s\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" % BOUNDARY
                 + "FAX %s vers %s.\r\n" % (job, target)
                 + pdf_part("FAX master document", "document-%s.pdf" % job, pdfs[master]))
        if ack:
            mail += pdf_part("FAX AR document", "ar-%s.pdf" % job, pdfs[ack])
        return mail + "--%s--\r\n" % BOUNDARY
    b.mails.append((folder, flags, moment, text))
    return job, pages


def build(account, now):
    b = Builder(account, now)
    # Received: unread ones first in time order, some read, three marked deleted.
    inbox_flags = ["", "", SEEN, "", SEEN, SEEN, SEEN + DELETED, SEEN, "", SEEN, DELETED, SEEN, SEEN, SEEN + DELETED]
    for index, flags in enumerate(inbox_flags):
        received(b, index, flags, "FAX master document" if index == 5 else "FAX document")
    welcome(b)

    for index in range(10):
        outgoing(b, "INBOX.Sent", index, SEEN if index not in (0, 1) else "", "Envoyé", acknowledged=True)

    for index in range(5):
        reason, code = FAILURES[index]
        outgoing(b, "INBOX.Failed", index, SEEN if index > 1 else "", reason, error=code)

    # Queued: one per status the endpoint knows, then two deferred sends.
    jobs = {}
    answers = [
        {"code": 100, "msg": "Envoi en cours", "value": "page"},
        {"code": 101, "msg": "En file d'attente", "value": ""},
        {"code": 102, "msg": "Envoyé", "value": ""},
        {"code": 267, "msg": "Ligne occupée", "value": "retry"},
        {"code": 281, "msg": "Le correspondant ne répond pas", "value": ""},
        {"code": 101, "msg": "En file d'attente", "value": ""},
    ]
    for index, answer in enumerate(answers):
        job, pages = outgoing(b, "INBOX.InQueue", index, SEEN, "En attente")
        jobs[job] = dict(answer, pages=pages)
    for index in range(2):
        schedule = (now + datetime.timedelta(days=1 + index, hours=2)).astimezone(datetime.timezone.utc)
        schedule = schedule.replace(minute=30 * index, second=0, microsecond=0)
        job, pages = outgoing(b, "INBOX.InQueue", 6 + index, SEEN, "Envoi planifié", schedule=schedule)
        jobs[job] = {"code": 101, "msg": "Envoi planifié", "value": "", "pages": pages}
    return b, jobs


def maildir_of(root, folder):
    return root if folder == "INBOX" else os.path.join(root, "." + folder)


def main():
    root, account, jobs_path = sys.argv[1:4]
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    builder, jobs = build(account, now)
    with tempfile.TemporaryDirectory() as workdir:
        pdfs = make_pdfs(workdir, builder.pdf_jobs)
    for folder in ("INBOX", "INBOX.Sent", "INBOX.Failed", "INBOX.InQueue"):
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir_of(root, folder), sub), exist_ok=True)
        if folder != "INBOX":
            open(os.path.join(maildir_of(root, folder), "maildirfolder"), "a").close()
    # Oldest first, so that Dovecot gives the lower UIDs to the older faxes; the file names
    # carry that order for Dovecot, which sorts new Maildir files by the time in their names.
    order = sorted(builder.mails, key=lambda mail: mail[2])
    for serial, (folder, flags, moment, text) in enumerate(order, start=1):
        name = "%d.M%dP%d.plimsa-demo" % (int(moment.timestamp()), serial, os.getpid())
        directory = maildir_of(root, folder)
        temporary = os.path.join(directory, "tmp", name)
        with open(temporary, "wb") as handle:
            handle.write(text(pdfs).encode("utf-8"))
        stamp = moment.timestamp()
        os.utime(temporary, (stamp, stamp))
        os.rename(temporary, os.path.join(directory, "cur", name + ":2," + "".join(sorted(flags))))
    with open(jobs_path + ".tmp", "w", encoding="utf-8") as handle:
        json.dump(jobs, handle, ensure_ascii=False, indent=1)
    os.replace(jobs_path + ".tmp", jobs_path)
    counts = {}
    for folder, *_ in builder.mails:
        counts[folder] = counts.get(folder, 0) + 1
    print(" ".join("%s=%d" % item for item in sorted(counts.items())))


if __name__ == "__main__":
    main()
