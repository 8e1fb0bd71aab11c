#!/usr/bin/python3
"""Seeds and changes the personal address book of the address-book service on the session
bus, as another client of the service would.

  address_book_service.py add FILE...   adds each vCard file, prints the new uids
  address_book_service.py remove UID... removes those contacts
  address_book_service.py generate N    adds N contacts, each a name and three numbers, prints
                                        the new uids
  address_book_service.py uids          prints the uids of all contacts, in the order in which
                                        the service answers a query of all of them
"""
import sys

import gi
gi.require_version('EDataServer', '1.2')
gi.require_version('EBook', '1.2')
gi.require_version('EBookContacts', '1.2')
from gi.repository import EBook, EBookContacts, EDataServer  # noqa: E402

# (guint32) -1: the local book never reports itself online, so any other wait runs out.
WAIT_FOR_NOTHING = 0xFFFFFFFF


def generated(i):
    return ('BEGIN:VCARD\r\nVERSION:3.0\r\nFN:contact %05d\r\nN:%05d;contact;;;\r\n'
            'TEL;TYPE=WORK,FAX:+33 1 00 %05d\r\nTEL;TYPE=WORK,VOICE:+33 1 01 %05d\r\n'
            'TEL;TYPE=CELL:+33 6 02 %05d\r\nEND:VCARD\r\n') % (i, i, i, i, i)


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    registry = EDataServer.SourceRegistry.new_sync(None)
    client = EBook.BookClient.connect_sync(registry.ref_builtin_address_book(), WAIT_FOR_NOTHING, None)
    flags = EBookContacts.BookOperationFlags.NONE
    if command == 'add':
        contacts = []
        for path in arguments:
            with open(path, encoding='utf-8') as file:
                contacts.append(EBookContacts.Contact.new_from_vcard(file.read()))
        ok, uids = client.add_contacts_sync(contacts, flags, None)
        for uid in uids:
            print(uid)
    elif command == 'generate':
        contacts = [EBookContacts.Contact.new_from_vcard(generated(i)) for i in range(int(arguments[0]))]
        for start in range(0, len(contacts), 500):
            ok, uids = client.add_contacts_sync(contacts[start:start + 500], flags, None)
            for uid in uids:
                print(uid)
    elif command == 'uids':
        query = EBookContacts.BookQuery.any_field_contains('').to_string()
        ok, contacts = client.get_contacts_sync(query, None)
        for contact in contacts:
            print(contact.get_property('id'))
    elif command == 'remove':
        client.remove_contacts_sync(arguments, flags, None)
    else:
        sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main()
