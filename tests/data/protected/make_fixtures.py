#!/usr/bin/python3
"""Rebuilds the encrypted workbooks here from ../xls/shop.bin:

    /usr/bin/python3 tests/data/protected/make_fixtures.py path/to/z347conv

Needs LibreOffice with its Python bridge (python3-uno), a JDK and Apache
POI (libapache-poi-java). The script
  1. writes shop.xlsx and shop.xls with `z347conv bin2xls`;
  2. opens shop.xlsx in LibreOffice (headless, through UNO), protects the
     workbook's structure without a password and saves it as
     default_key_rc4.xls ("MS Excel 97"), which LibreOffice encrypts with
     the default password (RC4); then saves the unprotected workbook with
     the password "secret" as password.xls and password.ods;
  3. with Apache POI (PoiEncrypt.java) re-saves shop.xls encrypted with the
     default password as default_key_cryptoapi.xls (RC4 CryptoAPI, as Excel
     writes it), and encrypts shop.xlsx with "secret" as password.xlsx;
  4. opens every file again in LibreOffice: the default-key files without
     a password, the others only with "secret", each showing the cells of
     shop.xlsx; and prints the encryption each .xls names. LibreOffice 7.4
     (and Gnumeric) cannot read RC4 CryptoAPI, so POI decrypts that file
     for LibreOffice first.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue

HERE = os.path.dirname(os.path.abspath(__file__))
PASSWORD = 'secret'
POI_JARS = ['poi', 'commons-codec', 'commons-collections4', 'commons-math3']


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def start_office(profile):
    port = 2000 + os.getpid() % 20000
    office = subprocess.Popen(
        ['soffice', '--headless', '--norestore', '--invisible',
         '-env:UserInstallation=' + uno.systemPathToFileUrl(profile),
         '--accept=socket,host=127.0.0.1,port=%d;urp;' % port],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        'com.sun.star.bridge.UnoUrlResolver', local)
    address = ('uno:socket,host=127.0.0.1,port=%d;urp;'
               'StarOffice.ComponentContext' % port)
    for _ in range(120):
        try:
            ctx = resolver.resolve(address)
            break
        except Exception:
            time.sleep(0.5)
    else:
        office.kill()
        sys.exit('LibreOffice did not answer')
    desktop = ctx.ServiceManager.createInstanceWithContext(
        'com.sun.star.frame.Desktop', ctx)
    return office, desktop


def load(desktop, path, password=None):
    """The document, or None when LibreOffice would not open it."""
    args = [prop('Hidden', True)]
    if password is not None:
        args.append(prop('Password', password))
    try:
        return desktop.loadComponentFromURL(url(path), '_blank', 0,
                                            tuple(args))
    except Exception:
        return None


def shown_cells(doc):
    """(sheet name, row, column) -> the text LibreOffice shows."""
    cells = {}
    for s in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(s)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress
        for r in range(end.EndRow + 1):
            for c in range(end.EndColumn + 1):
                text = sheet.getCellByPosition(c, r).String
                if text:
                    cells[(sheet.Name, r, c)] = text
    return cells


def filepass_of(path):
    """The encryption the FILEPASS record after the globals' BOF names."""
    data = open(path, 'rb').read()
    bof = data.find(struct.pack('<HHHH', 0x0809, 16, 0x0600, 0x0005))
    rid, size = struct.unpack_from('<HH', data, bof + 20)
    if rid != 0x002F:
        return 'no FILEPASS'
    kind, major, minor = struct.unpack_from('<HHH', data, bof + 24)
    if kind == 0:
        return 'XOR obfuscation'
    return {(1, 1): 'RC4'}.get((major, minor),
                               'RC4 CryptoAPI %d.%d' % (major, minor))


def poi(work, *args):
    jars = ':'.join('/usr/share/java/%s.jar' % j for j in POI_JARS)
    classes = os.path.join(work, 'classes')
    if not os.path.isdir(classes):
        subprocess.run(['javac', '-d', classes, '-cp', jars,
                        os.path.join(HERE, 'PoiEncrypt.java')], check=True)
    subprocess.run(['java', '-cp', jars + ':' + classes, 'PoiEncrypt']
                   + list(args), check=True)


def make(work, desktop, conv):
    shop = os.path.join(HERE, '..', 'xls', 'shop.bin')
    xlsx, xls = os.path.join(work, 'shop.xlsx'), os.path.join(work, 'shop.xls')
    for target in (xlsx, xls):
        subprocess.run([conv, 'bin2xls', shop, target], check=True,
                       stdout=subprocess.DEVNULL)
    out = {name: os.path.join(HERE, name) for name in (
        'default_key_rc4.xls', 'default_key_cryptoapi.xls', 'password.xls',
        'password.xlsx', 'password.ods')}
    doc = load(desktop, xlsx)
    want = shown_cells(doc)
    doc.protect('')
    doc.storeToURL(url(out['default_key_rc4.xls']),
                   (prop('FilterName', 'MS Excel 97'),))
    doc.unprotect('')
    for name, flt in (('password.xls', 'MS Excel 97'),
                      ('password.ods', 'calc8')):
        doc.storeToURL(url(out[name]), (prop('FilterName', flt),
                                        prop('Password', PASSWORD)))
    doc.close(True)
    poi(work, 'xls', xls, out['default_key_cryptoapi.xls'], 'VelvetSweatshop')
    poi(work, 'xlsx', xlsx, out['password.xlsx'], PASSWORD)
    return out, want


def check(work, desktop, out, want):
    for name, path in sorted(out.items()):
        how = filepass_of(path) if name.endswith('.xls') else ''
        default_key = name.startswith('default_key')
        if how.startswith('RC4 CryptoAPI'):
            plain = os.path.join(work, 'decrypted.xls')
            poi(work, 'xls', path, plain)
            path = plain
        if not default_key and load(desktop, path) is not None:
            sys.exit('%s: LibreOffice opened it without the password' % name)
        doc = load(desktop, path, None if default_key else PASSWORD)
        if doc is None:
            sys.exit('%s: LibreOffice did not open it' % name)
        got = shown_cells(doc)
        doc.close(True)
        if got != want:
            wrong = [k for k in want if got.get(k) != want[k]]
            sys.exit('%s: LibreOffice shows %d cells otherwise, e.g. %r'
                     % (name, len(wrong), wrong[:3]))
        print('%-26s %-20s opens %s' % (name, how, 'without a password'
                                        if default_key else 'with "secret"'))


def main():
    conv = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    office = None
    try:
        office, desktop = start_office(os.path.join(work, 'profile'))
        out, want = make(work, desktop, conv)
        check(work, desktop, out, want)
    finally:
        if office is not None:
            office.terminate()
            office.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
