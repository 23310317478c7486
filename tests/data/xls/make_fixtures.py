#!/usr/bin/python3
"""Writes the flat OpenDocument sources of the .xls fixtures beside this
script and converts each with LibreOffice:

    /usr/bin/python3 tests/data/xls/make_fixtures.py

Needs `soffice` (LibreOffice Calc). Only the .xls results are committed; the
.fods sources can be regenerated at any time. See README.md for what each
fixture holds and why.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
    'xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"'
)

# Number formats, by the name the cells use.
DATA_STYLES = {
    "dmy": '<number:date-style style:name="dmy">'
           '<number:day number:style="long"/><number:text>.</number:text>'
           '<number:month number:style="long"/><number:text>.</number:text>'
           '<number:year number:style="long"/></number:date-style>',
    "iso": '<number:date-style style:name="iso">'
           '<number:year number:style="long"/><number:text>-</number:text>'
           '<number:month number:style="long"/><number:text>-</number:text>'
           '<number:day number:style="long"/></number:date-style>',
    "mdy": '<number:date-style style:name="mdy" number:language="en" '
           'number:country="US"><number:month/><number:text>/</number:text>'
           '<number:day/><number:text>/</number:text><number:year/>'
           '</number:date-style>',
    "dmyhms": '<number:date-style style:name="dmyhms">'
              '<number:day number:style="long"/><number:text>.</number:text>'
              '<number:month number:style="long"/><number:text>.</number:text>'
              '<number:year number:style="long"/><number:text> </number:text>'
              '<number:hours number:style="long"/><number:text>:</number:text>'
              '<number:minutes number:style="long"/><number:text>:</number:text>'
              '<number:seconds number:style="long"/></number:date-style>',
    "hms": '<number:time-style style:name="hms">'
           '<number:hours number:style="long"/><number:text>:</number:text>'
           '<number:minutes number:style="long"/><number:text>:</number:text>'
           '<number:seconds number:style="long"/></number:time-style>',
    "elapsed": '<number:time-style style:name="elapsed" '
               'number:truncate-on-overflow="false">'
               '<number:hours/><number:text>:</number:text>'
               '<number:minutes number:style="long"/></number:time-style>',
    "mmss": '<number:time-style style:name="mmss">'
            '<number:minutes number:style="long"/><number:text>:</number:text>'
            '<number:seconds number:style="long"/></number:time-style>',
    "fix2": '<number:number-style style:name="fix2"><number:number '
            'number:decimal-places="2" number:min-decimal-places="2" '
            'number:min-integer-digits="1"/></number:number-style>',
    "fix3": '<number:number-style style:name="fix3"><number:number '
            'number:decimal-places="3" number:min-decimal-places="3" '
            'number:min-integer-digits="1"/></number:number-style>',
    "int": '<number:number-style style:name="int"><number:number '
           'number:decimal-places="0" number:min-integer-digits="1"/>'
           '</number:number-style>',
    "group": '<number:number-style style:name="group"><number:number '
             'number:decimal-places="0" number:min-integer-digits="1" '
             'number:grouping="true"/></number:number-style>',
    "pct": '<number:percentage-style style:name="pct"><number:number '
           'number:decimal-places="2" number:min-decimal-places="2" '
           'number:min-integer-digits="1"/><number:text>%</number:text>'
           '</number:percentage-style>',
    "text": '<number:text-style style:name="text"><number:text-content/>'
            '</number:text-style>',
    "bool": '<number:boolean-style style:name="bool"><number:boolean/>'
            '</number:boolean-style>',
}


def cell_style_name(data_style):
    return "ce_" + data_style


class Cell:
    def __init__(self, kind, value=None, style=None, formula=None, text=None,
                 rich=None):
        self.kind = kind          # float, date, string, boolean, blank
        self.value = value
        self.style = style
        self.formula = formula
        self.text = text          # shown text of a formula's result
        self.rich = rich          # [(text, bold)] for a rich text cell

    def xml(self):
        attrs = []
        if self.style:
            attrs.append('table:style-name="%s"' % cell_style_name(self.style))
        if self.formula:
            attrs.append("table:formula=%s" % quoteattr("of:" + self.formula))
        body = ""
        if self.kind == "float":
            attrs.append('office:value-type="float" office:value="%r"' %
                         self.value)
        elif self.kind == "date":
            attrs.append('office:value-type="date" office:date-value="%s"' %
                         self.value)
        elif self.kind == "boolean":
            attrs.append('office:value-type="boolean" '
                         'office:boolean-value="%s"' %
                         ("true" if self.value else "false"))
        elif self.kind == "string":
            attrs.append('office:value-type="string"')
            if self.rich:
                parts = "".join(
                    '<text:span text:style-name="bold">%s</text:span>' %
                    escape(t) if bold else escape(t) for t, bold in self.rich)
                body = "<text:p>%s</text:p>" % parts
            else:
                body = "<text:p>%s</text:p>" % escape(self.value)
        if self.text is not None:
            body = "<text:p>%s</text:p>" % escape(self.text)
        return "<table:table-cell %s>%s</table:table-cell>" % (
            " ".join(attrs), body)


def F(v, style=None):
    return Cell("float", v, style)


def D(v, style):
    return Cell("date", v, style)


def S(v, style=None):
    return Cell("string", v, style)


def B(v):
    return Cell("boolean", v, "bool")


def Blank(style):
    return Cell("blank", None, style)


def Formula(formula, kind, value=None, style=None):
    """A formula with the result LibreOffice is expected to compute; the
    result written here is only the cached value of the source, the
    conversion recalculates."""
    return Cell(kind, value, style, formula=formula)


def Error(formula):
    return Cell("error", None, None, formula=formula)


class Sheet:
    def __init__(self, name, rows, columns=(), hidden=False):
        self.name = name
        self.rows = rows          # list of rows, each a list of cells/None
        self.columns = columns    # list of (width in cm or None, data style)
        self.hidden = hidden


def write_fods(path, sheets, active, null_date=None):
    used = set()
    for sh in sheets:
        for _, st in sh.columns:
            if st:
                used.add(st)
        for row in sh.rows:
            for c in row:
                if c is not None and c.style:
                    used.add(c.style)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<office:document %s office:version="1.2" office:mimetype='
           '"application/vnd.oasis.opendocument.spreadsheet">' % NS,
           '<office:settings><config:config-item-set '
           'config:name="ooo:view-settings"><config:config-item-map-indexed '
           'config:name="Views"><config:config-item-map-entry>'
           '<config:config-item config:name="ViewId" config:type="string">'
           'view1</config:config-item><config:config-item '
           'config:name="ActiveTable" config:type="string">%s'
           '</config:config-item></config:config-item-map-entry>'
           '</config:config-item-map-indexed></config:config-item-set>'
           '</office:settings>' % escape(active),
           "<office:automatic-styles>"]
    for name in sorted(used):
        out.append(DATA_STYLES[name])
        out.append('<style:style style:name="%s" style:family="table-cell" '
                   'style:data-style-name="%s"/>' % (cell_style_name(name),
                                                     name))
    out.append('<style:style style:name="bold" style:family="text">'
               '<style:text-properties fo:font-weight="bold"/></style:style>')
    out.append('<style:style style:name="ta_hidden" style:family="table">'
               '<style:table-properties table:display="false"/></style:style>')
    widths = sorted({w for sh in sheets for w, _ in sh.columns if w})
    for w in widths:
        out.append('<style:style style:name="co_%s" style:family="table-column">'
                   '<style:table-column-properties style:column-width="%scm"/>'
                   '</style:style>' % (str(w).replace(".", "_"), w))
    out.append("</office:automatic-styles>")
    out.append("<office:body><office:spreadsheet>")
    if null_date:
        out.append('<table:calculation-settings><table:null-date '
                   'table:date-value="%s"/></table:calculation-settings>' %
                   null_date)
    for sh in sheets:
        attrs = 'table:name=%s' % quoteattr(sh.name)
        if sh.hidden:
            attrs += ' table:style-name="ta_hidden"'
        out.append("<table:table %s>" % attrs)
        for w, st in sh.columns:
            a = []
            if w:
                a.append('table:style-name="co_%s"' % str(w).replace(".", "_"))
            if st:
                a.append('table:default-cell-style-name="%s"' %
                         cell_style_name(st))
            out.append("<table:table-column %s/>" % " ".join(a))
        for row in sh.rows:
            out.append("<table:table-row>")
            for c in row:
                out.append("<table:table-cell/>" if c is None else c.xml())
            out.append("</table:table-row>")
        out.append("</table:table>")
    out.append("</office:spreadsheet></office:body></office:document>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


# ---------------------------------------------------------------------------
# The fixtures. Tests name cells by row and column, 1-based as the engine.

def kinds():
    numbers = [F(0), F(1), F(-1), F(42), F(536870911), F(-536870912),
               F(536870912), F(9999999999999), F(123456789012)]
    decimals = [F(0.5), F(1.25), F(12.34), F(-0.001), F(3.14159265358979),
                F(1e-10), F(123456.789), F(1e15), F(-4294967.2)]
    texts = [S("Товар"), S("Штучний"), S("Hello"), S("Мішаний mixed текст"),
             S("А"), S("  пробіли  "), S("П`ятниця"), S("€ ≠ ∑ 😀")]
    booleans = [B(True), B(False)]
    formulas = [
        Formula("[.D1]*2", "float", 84),
        Formula('CONCATENATE("Ком";"ора")', "string", "Комора"),
        Formula("1<2", "boolean", True),
        Formula("[.D1]>100", "boolean", False),
        Formula('""', "string", ""),
        Formula("[.D1]/4", "float", 10.5),
        Formula('"Ф"&[.A3]', "string", "ФТовар"),
    ]
    errors = [Error("1/0"), Error("NA()"), Error('"x"+1'),
              Error("NOSUCHFUNCTION()"), Error('INDIRECT("A0")'),
              Error("1E308*10")]
    blanks = [Blank("fix2"), Blank("fix2"), Blank("fix2"), None, Blank("text"),
              F(7, "fix2")]
    return [Sheet("Значення",
                  [numbers, decimals, texts, booleans, formulas, errors,
                   [], blanks],
                  columns=[(3.0, None), (2.5, None)])]


def dates(null_date=None):
    rows = [
        [D("2024-02-29", "dmy"), D("2024-02-29", "iso"),
         D("2024-02-29", "mdy"),
         D("2001-01-01T00:00:00", "dmyhms"), D("1999-12-31T23:59:59", "dmyhms"),
         D("1900-03-01", "dmy")],
        [Cell("float", 0.5208333333333334, "hms"),
         Cell("float", 1.5104166666666667, "elapsed"),
         Cell("float", 0.0104166666666667, "mmss"),
         Cell("float", 0.999988425925926, "hms")],
        [F(1234.5678, "fix2"), F(1234.5678, "fix3"), F(1234567, "group"),
         F(0.125, "pct"), F(45, "int"), S("0042", "text")],
        [Formula("DATE(2024;2;29)+0.75", "date", "2024-02-29T18:00:00",
                 "dmyhms")],
    ]
    return [Sheet("Дати", rows,
                  columns=[(2.0, "dmy"), (4.0, None), (None, "fix3"),
                           (3.5, "dmyhms"), (None, "text")])]


def dates1904():
    return [Sheet("Дати 1904", [
        [D("2024-02-29", "dmy"), D("2001-01-01T12:00:00", "dmyhms"),
         D("1904-01-02", "dmy"), F(100)],
        [Cell("float", 0.75, "hms")],
    ])]


def write_sheets_xlsx(path):
    """Several sheets, the third one active, one hidden, and column widths
    and formats. Made through openpyxl since LibreOffice takes the active
    sheet of a headless conversion from an Open XML source only."""
    import openpyxl
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    names = ["Товари", "Групи", "Знижки", "Приховано", "Останній"]
    for i, name in enumerate(names):
        ws = wb.create_sheet(name)
        ws.cell(1, 1, name)
        ws.cell(1, 2, i + 1)
        ws.cell(2, 1, (i + 1) * 10)
        ws.cell(2, 2, "рядок 2")
        if name == "Приховано":
            ws.sheet_state = "hidden"
    first = wb[names[0]]
    first.column_dimensions["A"].width = 13
    first.column_dimensions["B"].width = 40
    first.column_dimensions["C"].width = 22
    first.column_dimensions["C"].number_format = "0.000"
    first.cell(3, 3, 2.5).number_format = "0.000"
    wb.active = 2
    for ws in wb.worksheets:
        ws.sheet_view.tabSelected = ws.title == "Знижки"
    wb.save(path)


def strings():
    distinct = ["Рядок №%d — значення %d" % (i, i * 7) for i in range(1200)]
    latin = ["Item %05d" % i for i in range(300)]
    long_cyr = "".join("Довгий текст %d; " % i for i in range(600))
    long_lat = "".join("long ascii text %d; " % i for i in range(1200))
    mixed = "".join(("ключ %d=value %d; " % (i, i)) for i in range(700))
    rows = []
    for i in range(len(distinct)):
        rows.append([S(distinct[i]), S(latin[i % len(latin)])])
    rows[0] += [S(long_cyr), S(long_lat), S(mixed)]
    rows[1] += [Cell("string", None, None,
                     rich=[("Жирний", True), (" і звичайний", False)])]
    return [Sheet("Рядки", rows)]


FIXTURES = {
    "kinds": (kinds, "Значення", None),
    "dates": (dates, "Дати", None),
    "dates1904": (dates1904, "Дати 1904", "1904-01-01"),
    "strings": (strings, "Рядки", None),
}


def main():
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("soffice (LibreOffice) is needed to make the fixtures")
    work = tempfile.mkdtemp(prefix="xlsfix")
    profile = "file://" + os.path.join(work, "profile")
    for name, (make, active, null_date) in FIXTURES.items():
        src = os.path.join(work, name + ".fods")
        write_fods(src, make(), active, null_date)
        subprocess.run([soffice, "-env:UserInstallation=" + profile,
                        "--headless", "--convert-to", "xls", "--outdir", HERE,
                        src], check=True, stdout=subprocess.DEVNULL)
        print("made", name + ".xls")
    src = os.path.join(work, "sheets.xlsx")
    write_sheets_xlsx(src)
    subprocess.run([soffice, "-env:UserInstallation=" + profile,
                    "--headless", "--convert-to", "xls", "--outdir", HERE,
                    src], check=True, stdout=subprocess.DEVNULL)
    print("made sheets.xls")
    if "--keep" in sys.argv:
        print("sources in", work)
    else:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
