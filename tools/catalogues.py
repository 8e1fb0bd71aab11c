#!/usr/bin/env python3
"""The client's translation catalogues.

The translations live in tab-separated files (client/resources/translations/*.tsv and
incoming/*.tsv): context, French source text, German, English, Spanish and, for the French
catalogue, an optional French column. "\\n" and "\\t" stand for a line feed and a tab. A
source text holding %n is a plural text: its translations give the singular and plural
forms separated by "|".

  catalogues.py [--columns <l1,l2,...>] ts <lang> <out.ts> <tsv>...
                                              writes the Qt Linguist file of one language
  catalogues.py [--columns <l1,l2,...>] check <lupdate> <sources> <tables> <work.ts>
                                              extracts the texts of the sources with lupdate
                                              and fails when one has no translation in the
                                              tables' folder for a language of the columns
                                              (French excepted: its column is optional)

--columns names the languages of the columns after the source text, for a program whose
tables carry other languages than the client's (default: de,en,es,fr). A language without a
column gets an empty catalogue: its texts stay the French sources.
"""
import glob
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

COLUMNS = {"de": 2, "en": 3, "es": 4, "fr": 5}


def set_columns(languages):
    COLUMNS.clear()
    for index, lang in enumerate(languages.split(",")):
        COLUMNS[lang] = index + 2


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "nt\\":
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_rows(paths):
    rows = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip("\r\n")
                if not line or line.startswith("#"):
                    continue
                fields = [unescape(field) for field in line.split("\t")]
                required = 2 + len([lang for lang in COLUMNS if lang != "fr"])
                if len(fields) < required:
                    sys.exit(f"{path}:{number}: expected context, source, " + ", ".join(COLUMNS))
                key = (fields[0], fields[1])
                if key in rows and rows[key] != fields:
                    sys.exit(f"{path}:{number}: {key} translated twice, differently")
                rows[key] = fields
    return rows


def write_ts(lang, out, paths):
    column = COLUMNS.get(lang, len(COLUMNS) + 2)
    root = ET.Element("TS", version="2.1", language=lang, sourcelanguage="fr")
    contexts = {}
    for (context, source), fields in sorted(read_rows(paths).items()):
        text = fields[column] if column < len(fields) else ""
        if not text:
            continue
        if context not in contexts:
            element = ET.SubElement(root, "context")
            ET.SubElement(element, "name").text = context
            contexts[context] = element
        message = ET.SubElement(contexts[context], "message")
        ET.SubElement(message, "source").text = source
        translation = ET.SubElement(message, "translation")
        if "%n" in source:
            message.set("numerus", "yes")
            for form in text.split("|"):
                ET.SubElement(translation, "numerusform").text = form
        else:
            translation.text = text
    ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=True)


def tables(folder):
    return sorted(glob.glob(os.path.join(folder, "*.tsv")) + glob.glob(os.path.join(folder, "incoming", "*.tsv")))


def check(lupdate, sources, folder, lupdate_ts):
    subprocess.run([lupdate, "-silent", "-locations", "none", "-extensions", "cpp,h,ui",
                    sources, "-ts", lupdate_ts], check=True)
    rows = read_rows(tables(folder))
    missing = []
    for context in ET.parse(lupdate_ts).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            fields = rows.get((name, source))
            for lang in (lang for lang in COLUMNS if lang != "fr"):
                if not fields or not fields[COLUMNS[lang]]:
                    missing.append(f"{name}\t{source!r}\t{lang}")
    for line in missing:
        print("untranslated:", line)
    return 1 if missing else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--columns":
        set_columns(sys.argv[2])
        del sys.argv[1:3]
    if len(sys.argv) >= 4 and sys.argv[1] == "ts":
        write_ts(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) == 6 and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:]))
    else:
        sys.exit(__doc__)
