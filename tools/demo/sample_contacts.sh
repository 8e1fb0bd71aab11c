#!/usr/bin/env bash
# Writes the demo's address book: a folder of contact files (one vCard per file, one
# subfolder per address book) in the demo's own home, and a registry stand-in that points
# the client at that folder and at no address-book service, so that the demo never reads,
# nor deletes from, the user's own address book.
#
#   sample_contacts.sh <state-dir>
#
# Files that exist are left alone: what a user changed in the demo stays.
set -euo pipefail
state=$1
folder=$state/home/.contacts/demo
mkdir -p "$folder"

contact() {
    local file=$folder/$1.vcf
    shift
    [ -e "$file" ] && return 0
    {
        printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:plimsa-demo-%s\r\n' "$(basename "$file" .vcf)"
        printf '%s\r\n' "$@"
        printf 'END:VCARD\r\n'
    } >"$file"
}

contact dupont 'FN:jean-pierre dupont' 'N:dupont;jean-pierre;;;' 'TEL;TYPE=WORK,FAX:+33 1 23 45 67 89' \
    'TEL;TYPE=WORK,VOICE:+33 1 23 45 67 80' 'TEL;TYPE=CELL:+33 6 12 34 56 78'
contact obrien "FN:Siobhan O'Brien" "N:O'Brien;Siobhan;;;" 'TEL;TYPE=HOME,FAX:+353 1 234 5678' \
    'TEL;TYPE=HOME:+353 1 234 5600'
contact mueller 'FN:Jürgen Müller' 'N:Müller;Jürgen;;;' 'TEL;TYPE=WORK,FAX:+49 30 1234567'
contact garcia 'FN:Lucía García' 'N:García;Lucía;;;' 'TEL;TYPE=WORK,FAX:+34 91 123 45 67' \
    'TEL;TYPE=CELL:+34 612 345 678'
contact notaire 'FN:Étude Martin & Associés' 'ORG:Étude Martin' 'TEL;TYPE=WORK,FAX:+33 4 56 78 90 12'

registry=$state/registry.conf
if [ ! -e "$registry" ]; then
    cat >"$registry" <<CONF
[HKEY_LOCAL_MACHINE]
Software\\Microsoft\\WAB\\DLLPath\\Default=$state/no-address-book-service.so

[HKEY_CURRENT_USER]
Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell%20Folders\\%7B56784854-C6CB-462B-8169-88E350ACB882%7D=$state/home/.contacts
CONF
fi
