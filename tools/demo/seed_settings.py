#!/usr/bin/env python3
"""Writes the demo account into the client's native settings file, unless it has an account.

  seed_settings.py <account-file> <settings-file>

The account file holds the number on its first line and the password on its second. The
settings file is the client's INI store (<config-home>/Brenk/Plimsa.conf): when its
[General] section already has "senderFax", nothing changes. Otherwise "senderFax" and
"password" (in the client's scrambled form) are added to [General], the rest of the file is
kept, and the file is made 0600. The scrambling and the INI escapes are the client's own:
the same bytes as ClientSettings::encodePassword, written as QSettings writes a string.
"""
import base64
import os
import sys

FIRST_SEED = 0x5A
SECOND_SEED = 0x2B


def chain_encode(data, seed):
    """Each byte XORed with the byte before it in the pass's input; the first with the seed."""
    out = bytearray()
    key = seed
    for plain in data:
        out.append(plain ^ key)
        key = plain
    return bytes(out)


def chain_decode(data, seed):
    out = bytearray()
    key = seed
    for byte in data:
        key = byte ^ key
        out.append(key)
    return bytes(out)


def encode_password(password):
    """The stored text of a password: XOR chain, hex, Base64, XOR chain (7-bit characters)."""
    scrambled = chain_encode(password.encode("utf-8"), FIRST_SEED)
    scrambled = base64.b64encode(scrambled.hex().encode("ascii"))
    return chain_encode(scrambled, SECOND_SEED).decode("latin-1")


def decode_password(stored):
    data = chain_decode(stored.encode("latin-1"), SECOND_SEED)
    return chain_decode(bytes.fromhex(base64.b64decode(data).decode("ascii")), FIRST_SEED).decode("utf-8")


HEX_DIGITS = set("0123456789abcdefABCDEF")
NAMED_ESCAPES = {"\a": "\\a", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t",
                 "\v": "\\v", '"': '\\"', "\\": "\\\\"}


def ini_string(value):
    """A string value as QSettings (INI format, no codec) writes it."""
    if "\0" in value:
        value = "@String(" + value + ")"
    elif value.startswith("@"):
        value = "@" + value
    out = []
    quote = False
    escape_hex_digit = False
    for ch in value:
        if ch in ";,=":
            quote = True
        if escape_hex_digit and ch in HEX_DIGITS:
            # After a \0 or \xN escape a hex digit would be read as part of it.
            out.append("\\x%x" % ord(ch))
            continue
        escape_hex_digit = False
        if ch == "\0":
            out.append("\\0")
            escape_hex_digit = True
        elif ch in NAMED_ESCAPES:
            out.append(NAMED_ESCAPES[ch])
        elif ord(ch) <= 0x1F or ord(ch) >= 0x7F:
            out.append("\\x%x" % ord(ch))
            escape_hex_digit = True
        else:
            out.append(ch)
    text = "".join(out)
    if quote or text.startswith(" ") or text.endswith(" "):
        text = '"' + text + '"'
    return text


def section_name(line):
    stripped = line.strip()
    if stripped.startswith("[") and stripped.endswith("]"):
        return stripped[1:-1]
    return None


def key_of(line):
    if "=" not in line or line.lstrip().startswith(";"):
        return None
    return line.split("=", 1)[0].strip()


def seed(lines, number, password):
    """The new lines of the file, or None when it already names an account."""
    general_start = general_end = None
    current = "General"
    for index, line in enumerate(lines):
        name = section_name(line)
        if name is not None:
            if current == "General" and general_start is not None and general_end is None:
                general_end = index
            current = name
            if name == "General":
                general_start, general_end = index + 1, None
            continue
        if current == "General" and key_of(line) == "senderFax":
            return None
    entries = ["senderFax=" + ini_string(number), "password=" + ini_string(encode_password(password))]
    if general_start is None:
        return ["[General]"] + entries + ([""] + lines if lines else [])
    if general_end is None:
        general_end = len(lines)
    section = [line for line in lines[general_start:general_end] if key_of(line) != "password"]
    while section and not section[-1].strip():
        section.pop()
    tail = lines[general_end:]
    return lines[:general_start] + section + entries + ([""] if tail else []) + tail


def main():
    account_file, settings_file = sys.argv[1:3]
    with open(account_file, encoding="utf-8") as handle:
        number, password = handle.read().split("\n")[:2]
    lines = []
    if os.path.exists(settings_file):
        with open(settings_file, encoding="utf-8", errors="surrogateescape", newline="") as handle:
            lines = handle.read().splitlines()
    new_lines = seed(lines, number, password)
    if new_lines is None:
        print("settings already hold an account: left as they are")
        return 0
    folder = os.path.dirname(settings_file)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    temporary = settings_file + ".demo-tmp"
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8", errors="surrogateescape", newline="\n") as handle:
        handle.write("\n".join(new_lines) + "\n")
    os.chmod(temporary, 0o600)
    os.replace(temporary, settings_file)
    print("demo account %s written to %s" % (number, settings_file))
    return 0


if __name__ == "__main__":
    sys.exit(main())
