#!/usr/bin/python3
"""Rebuilds shop1904.xls (here) and ../xlsx/shop1904.xlsx: the converter's
workbook of shop.bin as LibreOffice Calc saves it in the 1904 date system.

    /usr/bin/python3 tests/data/xls/make_1904.py path/to/z347conv

Needs LibreOffice with its Python bridge (python3-uno). The script
  1. writes shop.xlsx with `z347conv bin2xls shop.bin`;
  2. opens it in LibreOffice (headless, through UNO) and notes every
     number cell's value and shown text;
  3. sets the document's null date to 1904-01-01 and moves back by the
     1,462 days between the two systems every cell whose shown text that
     changed, so that every cell shows what it showed before;
  4. saves the document as "MS Excel 97" (.xls) and as "Calc MS Excel 2007
     XML" (.xlsx), opens both saved files again and checks that LibreOffice
     still shows every cell as in step 2.
It prints the cells it moved and those it left, by kind of display; a time
of day alone shows the same in both systems, so LibreOffice keeps it as it
was, which is the rule of the engine's readers (formats/number_formats.h).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.util import NumberFormat

HERE = os.path.dirname(os.path.abspath(__file__))
DAYS_1904_TO_1900 = 1462


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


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
    url = 'uno:socket,host=127.0.0.1,port=%d;urp;StarOffice.ComponentContext' % port
    for _ in range(120):
        try:
            ctx = resolver.resolve(url)
            break
        except Exception:
            time.sleep(0.5)
    else:
        office.kill()
        sys.exit('LibreOffice did not answer')
    desktop = ctx.ServiceManager.createInstanceWithContext(
        'com.sun.star.frame.Desktop', ctx)
    return office, desktop


def number_cells(doc):
    """(sheet, row, col) -> (value, shown text, format type) of every
    number cell, rows and columns 1-based."""
    cells = {}
    formats = doc.NumberFormats
    for s in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(s)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress
        for r in range(end.EndRow + 1):
            for c in range(end.EndColumn + 1):
                cell = sheet.getCellByPosition(c, r)
                if cell.Type.value != 'VALUE':
                    continue
                kind = formats.getByKey(cell.NumberFormat).Type
                cells[(s, r + 1, c + 1)] = (cell.Value, cell.String, kind)
    return cells


def kind_name(kind):
    if kind & NumberFormat.DATETIME == NumberFormat.DATETIME:
        return 'date and time'
    if kind & NumberFormat.DATE:
        return 'date'
    if kind & NumberFormat.TIME:
        return 'time'
    return 'number'


def to_1904(doc, before):
    null_date = uno.createUnoStruct('com.sun.star.util.Date')
    null_date.Day, null_date.Month, null_date.Year = 1, 1, 1904
    doc.NullDate = null_date
    moved, kept = {}, {}
    for (s, r, c), (value, shown, kind) in before.items():
        cell = doc.Sheets.getByIndex(s).getCellByPosition(c - 1, r - 1)
        tally = kept
        if cell.String != shown:
            cell.Value = value - DAYS_1904_TO_1900
            tally = moved
        tally.setdefault(kind_name(kind), []).append((value, shown))
    return moved, kept


def check_shown(where, got, want):
    wrong = [(k, got.get(k), v) for k, v in want.items()
             if got.get(k, (None, None))[1] != v[1]]
    if wrong or len(got) != len(want):
        sys.exit('%s: LibreOffice shows %d cells otherwise, e.g. %r'
                 % (where, len(wrong), wrong[:3]))


def main():
    conv = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    office = None
    try:
        source = os.path.join(work, 'shop.xlsx')
        subprocess.run([conv, 'bin2xls', os.path.join(HERE, 'shop.bin'), source],
                       check=True, stdout=subprocess.DEVNULL)
        office, desktop = start_office(os.path.join(work, 'profile'))
        hidden = (prop('Hidden', True),)
        doc = desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(source), '_blank', 0, hidden)
        before = number_cells(doc)
        moved, kept = to_1904(doc, before)
        check_shown('after the null date moved', number_cells(doc), before)
        targets = [(os.path.join(HERE, 'shop1904.xls'), 'MS Excel 97'),
                   (os.path.join(HERE, '..', 'xlsx', 'shop1904.xlsx'),
                    'Calc MS Excel 2007 XML')]
        for path, flt in targets:
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(path)),
                           (prop('FilterName', flt),))
        doc.close(True)
        for path, _ in targets:
            again = desktop.loadComponentFromURL(
                uno.systemPathToFileUrl(os.path.abspath(path)), '_blank', 0, hidden)
            check_shown(os.path.basename(path), number_cells(again), before)
            again.close(True)
        for name, tally in (('moved', moved), ('kept', kept)):
            for kind, cells in sorted(tally.items()):
                print('%s %4d %-13s e.g. %r' % (name, len(cells), kind, cells[0]))
        try:
            desktop.terminate()
        except Exception:  # the bridge goes down with the office
            pass
        office.wait(timeout=60)
    finally:
        if office is not None and office.poll() is None:
            office.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
