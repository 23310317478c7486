#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_biff, fuzz_xlsx_sheet and fuzz_ods.

    python3 fuzz/make_seeds.py

fuzz_biff gets "Workbook" streams: hand-built ones that between them hold
every record kind the .xls reader looks at (and the variants it tells
apart), plus the streams of the .xls files our own writer made for the
workbook corpus and of those encrypted with the default password among
the tests' data. fuzz_xlsx_sheet gets small worksheet parts, one per theme
of the sheet reader; fuzz_ods styles.xml, a NUL and content.xml, hand-made
and from LibreOffice's file among the tests' data. Each seed stays small so
the fuzzers mutate quickly.
"""
import pathlib
import struct
import zipfile

FUZZ = pathlib.Path(__file__).resolve().parent

# --- BIFF8 records ---------------------------------------------------------


def rec(rid, body=b""):
    return struct.pack("<HH", rid, len(body)) + body


def bof(kind):  # 0x0005 globals, 0x0010 worksheet, 0x0020 chart
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x0006))


EOF_REC = rec(0x000A)


def xl_string(text, count_bytes=2, wide=None):
    """XLUnicodeString: count, option byte, characters."""
    if wide is None:
        wide = any(ord(c) > 0xFF for c in text)
    count = struct.pack("<H" if count_bytes == 2 else "<B", len(text))
    chars = text.encode("utf-16-le" if wide else "latin-1")
    return count + bytes([1 if wide else 0]) + chars


def rich_string(text, runs, phonetic):
    """XLUnicodeRichExtendedString with formatting runs and phonetic data."""
    wide = any(ord(c) > 0xFF for c in text)
    flags = (1 if wide else 0) | 0x08 | 0x04
    chars = text.encode("utf-16-le" if wide else "latin-1")
    return (struct.pack("<HB", len(text), flags) + struct.pack("<HI", runs, len(phonetic)) +
            chars + b"\0\0\0\0" * runs + phonetic)


def window1(active_tab):
    return rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, active_tab, 0, 1, 600))


def xf(format_id, style=False):
    return rec(0x00E0, struct.pack("<HHH", 0, format_id, 0xFFF5 if style else 0x0001) + bytes(14))


def fmt(format_id, code):
    return rec(0x041E, struct.pack("<H", format_id) + xl_string(code))


def boundsheet(offset, name, dt=0):
    return rec(0x0085, struct.pack("<IBB", offset, 0, dt) + xl_string(name, count_bytes=1))


def sst(strings, split_at=None):
    """SST; with split_at the body goes on in a CONTINUE record from that
    byte, re-stating the option byte when the cut falls inside a string's
    characters (split_at is then a (string index, character) pair)."""
    head = struct.pack("<II", len(strings), len(strings))
    if split_at is None:
        return rec(0x00FC, head + b"".join(xl_string(s) for s in strings))
    index, cut = split_at
    before = b"".join(xl_string(s) for s in strings[:index])
    s = strings[index]
    wide = any(ord(c) > 0xFF for c in s)
    enc = "utf-16-le" if wide else "latin-1"
    first = struct.pack("<HB", len(s), 1 if wide else 0) + s[:cut].encode(enc)
    # The rest switches to the other width: the reader must honour the
    # option byte each CONTINUE starts with.
    rest = bytes([0 if wide else 1]) + s[cut:].encode("latin-1" if wide else "utf-16-le")
    after = b"".join(xl_string(t) for t in strings[index + 1:])
    return rec(0x00FC, head + before + first) + rec(0x003C, rest + after)


def cell(rid, row, col, xf_index, tail):
    return rec(rid, struct.pack("<HHH", row, col, xf_index) + tail)


def number(row, col, xf_index, value):
    return cell(0x0203, row, col, xf_index, struct.pack("<d", value))


def rk_int(value, x100=False):
    return (value << 2) | 0x2 | (0x1 if x100 else 0)


def rk_float(value, x100=False):
    top = struct.unpack("<Q", struct.pack("<d", value))[0] >> 32
    return (top & 0xFFFFFFFC) | (0x1 if x100 else 0)


def rk(row, col, xf_index, raw):
    return cell(0x027E, row, col, xf_index, struct.pack("<I", raw))


def mulrk(row, first, items):
    body = struct.pack("<HH", row, first)
    for xf_index, raw in items:
        body += struct.pack("<HI", xf_index, raw)
    return rec(0x00BD, body + struct.pack("<H", first + len(items) - 1))


def mulblank(row, first, xfs):
    body = struct.pack("<HH", row, first) + b"".join(struct.pack("<H", x) for x in xfs)
    return rec(0x00BE, body + struct.pack("<H", first + len(xfs) - 1))


def formula(row, col, xf_index, value):
    """value: a float, or (kind, byte) for a text(0)/bool(1)/error(2)/empty(3)."""
    if isinstance(value, float):
        result = struct.pack("<d", value)
    else:
        kind, byte = value
        result = bytes([kind, 0, byte, 0, 0, 0, 0xFF, 0xFF])
    rgce = bytes([0x1E, 0x01, 0x00])  # ptgInt 1
    return cell(0x0006, row, col, xf_index,
                result + struct.pack("<HIH", 0, 0, len(rgce)) + rgce)


def dimensions(rows, cols):
    return rec(0x0200, struct.pack("<IIHHH", 0, rows, 0, cols, 0))


def colinfo(first, last, width, xf_index, hidden=False):
    return rec(0x007D, struct.pack("<HHHHHH", first, last, width, xf_index, 1 if hidden else 0, 0))


def row_rec(row, first, last):
    return rec(0x0208, struct.pack("<HHHHHHI", row, first, last, 0xFF, 0, 0, 0x0F00))


# Cell formats every hand-built stream has: XF 0-15 are the style XFs a
# writer puts first, then General, a built-in date, a custom number, a
# custom date-time and one naming a custom id no FORMAT defines.
XF_GENERAL, XF_DATE, XF_NUMBER, XF_DATETIME, XF_UNDEFINED = 15, 16, 17, 18, 19


def globals_records(date1904=False):
    out = [rec(0x00E1, b"\xb0\x04"), rec(0x00C1, b"\0\0"), rec(0x00E2), rec(0x0042, struct.pack("<H", 1200)),
           window1(0), rec(0x0022, struct.pack("<H", 1 if date1904 else 0)),
           rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + xl_string("Arial", 1)),
           fmt(164, "0.000"), fmt(165, "dd.mm.yyyy hh:mm")]
    out += [xf(0, style=True) for _ in range(15)]
    out += [xf(0), xf(14), xf(164), xf(165), xf(200)]
    return out


def stream(globals_recs, sheets, sst_rec=b"", active=0, names=None, types=None):
    """A whole Workbook stream: globals, the sheet list, then each sheet."""
    names = names or ["Лист%d" % (i + 1) for i in range(len(sheets))]
    types = types or [0] * len(sheets)
    globs = b"".join(globals_recs)
    if active:
        globs = globs.replace(window1(0), window1(active))
    list_len = sum(len(boundsheet(0, n)) for n in names)
    offset = len(bof(5)) + len(globs) + len(sst_rec) + list_len + len(EOF_REC)
    sheet_list = b""
    for name, body, dt in zip(names, sheets, types):
        sheet_list += boundsheet(offset, name, dt)
        offset += len(body)
    return bof(5) + globs + sst_rec + sheet_list + EOF_REC + b"".join(sheets)


def sheet(*records, kind=0x0010):
    return bof(kind) + b"".join(records) + EOF_REC


def biff_seeds():
    g = globals_records()
    strings = ["Товар", "plain", "", "Длинная строка, cut by a CONTINUE record"]
    seeds = {}
    seeds["numbers"] = stream(g, [sheet(
        dimensions(6, 4), colinfo(0, 0, 3510, XF_GENERAL), colinfo(1, 3, 2340, XF_NUMBER),
        colinfo(4, 256, 0, XF_GENERAL, hidden=True), row_rec(0, 0, 4),
        number(0, 0, XF_GENERAL, 1.5), number(0, 1, XF_NUMBER, -2.25),
        rk(1, 0, XF_GENERAL, rk_int(42)), rk(1, 1, XF_GENERAL, rk_int(1234, x100=True)),
        rk(1, 2, XF_GENERAL, rk_float(0.5)), rk(1, 3, XF_GENERAL, rk_float(100.0, x100=True)),
        mulrk(2, 0, [(XF_GENERAL, rk_int(1)), (XF_NUMBER, rk_int(2)), (XF_GENERAL, rk_float(3.5))]),
        cell(0x0201, 3, 0, XF_NUMBER, b""), mulblank(3, 1, [XF_GENERAL, XF_NUMBER, XF_DATE]),
        rec(0x020B, bytes(16)), rec(0x00D7, bytes(4)))])
    seeds["texts"] = stream(g, [sheet(
        cell(0x00FD, 0, 0, XF_GENERAL, struct.pack("<I", 0)),
        cell(0x00FD, 0, 1, XF_GENERAL, struct.pack("<I", 3)),
        cell(0x00FD, 0, 2, XF_GENERAL, struct.pack("<I", 2)),
        cell(0x0204, 1, 0, XF_GENERAL, xl_string("label")),
        cell(0x0204, 1, 1, XF_GENERAL, xl_string("Метка")),
        cell(0x00D6, 1, 2, XF_GENERAL, xl_string("rich") + struct.pack("<H", 1) + bytes(4)))],
        sst(strings, split_at=(3, 16)))
    seeds["sst_rich"] = stream(g, [sheet(
        cell(0x00FD, 0, 0, XF_GENERAL, struct.pack("<I", 0)),
        cell(0x00FD, 0, 1, XF_GENERAL, struct.pack("<I", 1)))],
        rec(0x00FC, struct.pack("<II", 2, 2) + rich_string("Жирный", 1, b"\x01\x00" * 3) +
            rich_string("ruby", 2, b"")) + rec(0x00FF, struct.pack("<H", 8) + bytes(8)))
    seeds["formulas"] = stream(g, [sheet(
        formula(0, 0, XF_GENERAL, 3.0),
        formula(0, 1, XF_GENERAL, (0, 0)), rec(0x04BC, bytes(10)), rec(0x0207, xl_string("итог")),
        formula(0, 2, XF_GENERAL, (1, 1)), formula(0, 3, XF_GENERAL, (2, 0x07)),
        formula(0, 4, XF_GENERAL, (3, 0)),
        formula(1, 0, XF_GENERAL, (0, 0)), rec(0x0221, bytes(14)), number(1, 1, XF_GENERAL, 1.0),
        rec(0x0207, xl_string("сирота")),
        formula(2, 0, XF_NUMBER, (0, 0)))])
    seeds["bool_errors"] = stream(g, [sheet(*[
        cell(0x0205, 0, i, XF_GENERAL, bytes([v, 0])) for i, v in enumerate([0, 1])] + [
        cell(0x0205, 1, i, XF_GENERAL, bytes([code, 1]))
        for i, code in enumerate([0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A, 0x2B])])])
    seeds["dates"] = stream(g, [sheet(
        number(0, 0, XF_DATE, 45000.0), number(0, 1, XF_DATETIME, 45000.75),
        rk(0, 2, XF_DATE, rk_int(1)), number(0, 3, XF_DATE, -1.0),
        number(0, 4, XF_DATE, 3e6))])
    seeds["undefined_format"] = stream(g, [sheet(number(0, 0, XF_UNDEFINED, 1.0))])
    seeds["dates1904"] = stream(globals_records(date1904=True), [sheet(
        number(0, 0, XF_DATE, 0.0), number(0, 1, XF_DATETIME, 1462.5))])
    dialog = sheet(rec(0x0081, b"\x10\x04"), number(0, 0, XF_GENERAL, 1.0))
    chart_in_sheet = sheet(number(0, 0, XF_GENERAL, 2.0), bof(0x0020), rec(0x1002, bytes(16)),
                           EOF_REC, number(1, 0, XF_GENERAL, 3.0))
    seeds["sheet_kinds"] = stream(
        g, [dialog, chart_in_sheet, sheet(kind=0x0020),
            sheet(rec(0x0081, b"\x00\x04"), number(0, 0, XF_GENERAL, 4.0))],
        active=3, names=["Диалог", "Данные", "Диаграмма", "Ещё"], types=[0, 0, 2, 0])
    seeds.update(damaged_biff_seeds(g, seeds["numbers"]))
    seeds["biff5"] = rec(0x0809, struct.pack("<HH", 0x0500, 5) + bytes(4)) + EOF_REC
    seeds["biff4"] = rec(0x0409, struct.pack("<HH", 0, 0x10)) + EOF_REC
    seeds["filepass"] = bof(5) + rec(0x002F, bytes(6)) + EOF_REC
    return seeds


def damaged_biff_seeds(g, whole):
    """One fault each, so every refusal of the reader has a seed."""
    one = lambda *records: stream(g, [sheet(*records)])
    nan = struct.pack("<d", float("nan"))
    return {
        "damaged_cut_short": whole[:-7],
        "damaged_version": rec(0x0809, struct.pack("<HH", 0x0700, 5) + bytes(12)) + EOF_REC,
        "damaged_no_bof": EOF_REC + bof(5),
        "damaged_sheet_first": bof(0x10) + EOF_REC,
        "damaged_globals_no_eof": bof(5) + b"".join(g),
        "damaged_sheet_past_end": bof(5) + boundsheet(1 << 20, "S") + EOF_REC,
        "damaged_sheet_not_bof": bof(5) + boundsheet(0, "S") + EOF_REC,
        "damaged_sheet_kind": stream(g, [sheet(kind=0x0020)]),
        "damaged_sheet_no_eof": one()[:-len(EOF_REC)],
        "damaged_short_number": one(rec(0x0203, bytes(10))),
        "damaged_mulrk": one(rec(0x00BD, struct.pack("<HHHIH", 0, 0, XF_GENERAL, 2, 5))),
        "damaged_sst_index": one(cell(0x00FD, 0, 0, XF_GENERAL, struct.pack("<I", 9))),
        "damaged_formula_kind": one(formula(0, 0, XF_GENERAL, (5, 0))),
        "damaged_error_code": one(cell(0x0205, 0, 0, XF_GENERAL, bytes([0x99, 1]))),
        "damaged_nan": one(cell(0x0203, 0, 0, XF_GENERAL, nan)),
        "damaged_column": one(number(0, 300, XF_GENERAL, 1.0)),
        "damaged_colinfo_xf": one(colinfo(0, 1, 2340, 999)),
        "damaged_cell_xf": one(number(0, 0, 999, 1.0)),
        "damaged_sst_cut": stream(g, [one()], rec(0x00FC, struct.pack("<IIHB", 1, 1, 40, 0) + b"short")),
        "damaged_label_cut": one(cell(0x0204, 0, 0, XF_GENERAL, struct.pack("<HB", 40, 1) + b"ab")),
    }


def workbook_stream_of(path):
    """The "Workbook" stream of a small compound file (sectors of 512
    bytes, the stream in the mini stream when under 4096 bytes)."""
    data = path.read_bytes()
    sector = lambda i: data[512 + i * 512:512 + (i + 1) * 512]
    difat = struct.unpack_from("<109I", data, 0x4C)
    fat = []
    for s in difat:
        if s >= 0xFFFFFFFA:
            break
        fat += struct.unpack("<128I", sector(s))

    def chain(start, read, follow, size=None):
        out, s = b"", start
        while s < 0xFFFFFFFA and (size is None or len(out) < size):
            out += read(s)
            s = follow[s]
        return out if size is None else out[:size]

    directory = chain(struct.unpack_from("<I", data, 0x30)[0], sector, fat)
    entries = [directory[i:i + 128] for i in range(0, len(directory), 128)]
    mini_fat = chain(struct.unpack_from("<I", data, 0x3C)[0], sector, fat)
    mini_fat = struct.unpack("<%dI" % (len(mini_fat) // 4), mini_fat)
    root = entries[0]
    mini_stream = chain(struct.unpack_from("<I", root, 0x74)[0], sector, fat,
                        struct.unpack_from("<I", root, 0x78)[0])
    for e in entries:
        name = e[:struct.unpack_from("<H", e, 0x40)[0]].decode("utf-16-le").rstrip("\0")
        if name.lower() != "workbook":
            continue
        start, size = struct.unpack_from("<II", e, 0x74)
        if size >= 4096:
            return chain(start, sector, fat, size)
        return chain(start, lambda i: mini_stream[i * 64:(i + 1) * 64], mini_fat, size)
    raise ValueError("no Workbook stream in %s" % path)


# --- worksheet parts -------------------------------------------------------

NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')


def worksheet(body, head=""):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet %s>%s<sheetData>%s</sheetData></worksheet>' % (NS, head, body))


# Styles s="0".."5" and shared strings 0-3 are those fuzz_xlsx_sheet_input.cpp
# gives every input.
SHEET_SEEDS = {
    "kinds": worksheet(
        '<row r="1" spans="1:8"><c r="A1" t="s"><v>1</v></c><c r="B1" t="str"><f>A1&amp;""</f><v>Товар</v></c>'
        '<c r="C1" t="inlineStr"><is><t xml:space="preserve"> пробел </t></is></c>'
        '<c r="D1" t="b"><v>1</v></c><c r="E1" t="e"><v>#DIV/0!</v></c><c r="F1" t="n"><v>1.5E3</v></c>'
        '<c r="G1" t="d"><v>2024-03-05T10:30:00Z</v></c><c r="H1"><v> 7 </v></c></row>',
        '<dimension ref="A1:H1"/><sheetFormatPr defaultRowHeight="15"/>'),
    "columns": worksheet(
        '<row r="2"><c r="B2" s="2"><v>3</v></c></row>',
        '<dimension ref="B2"/><cols><col min="1" max="1" width="13.7109375" customWidth="1"/>'
        '<col min="2" max="3" width="0.5" style="2"/><col min="3" max="4" hidden="1"/>'
        '<col min="5" max="16384" width="9" style="1"/></cols>'),
    "styles": worksheet(
        '<row><c s="1"><v>45000</v></c><c s="3"><v>45000.25</v></c><c s="4"><v>12</v></c>'
        '<c s="5"><v>1</v></c><c s="9"><v>2</v></c><c s="1"/><c s="2"><v></v></c>'
        '<c s="1"><v>0.5</v></c></row>'),
    "formulas": worksheet(
        '<row r="3"><c r="A3"><f>1+1</f><v>2</v></c><c r="B3"><f>NOW()</f></c>'
        '<c r="C3" t="str"><f>#N/A</f><v>#N/A</v></c><c r="D3" t="str"><f>=#REF!</f><v>#REF!</v></c>'
        '<c r="E3" t="str"><f t="shared" ref="E3:E4" si="0">A3</f><v></v></c>'
        '<c r="F3" t="e"><f>1/0</f><v>#SPILL!</v></c></row>'
        '<row r="4"><c r="E4" t="str"><f t="shared" si="0"/><v>x</v></c></row>'),
    "inline_rich": worksheet(
        '<row r="1"><c r="A1" t="inlineStr"><is><r><rPr><b/></rPr><t>Жир</t></r><r><t>ный</t></r>'
        '<rPh sb="0" eb="1"><t>ルビ</t></rPh></is></c>'
        '<c r="B1" t="inlineStr"><is><t>_x000D_ escaped _x0041_</t></is></c>'
        '<c r="C1" t="inlineStr"><is/></c><c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>2</v></c></row>'),
    "dates": worksheet(
        '<row r="1"><c r="A1" t="d"><v>2024-02-29</v></c><c r="B1" t="d"><v>T23:59:59.5</v></c>'
        '<c r="C1" t="d"><v>10:30</v></c><c r="D1" t="d"><v>1899-12-30T00:00:00+02:00</v></c>'
        '<c r="E1" t="d" s="1"><v>1900-01-01</v></c></row>'),
    "prefixed": ('<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/'
                 'spreadsheetml/2006/main"><x:sheetData><x:row x:r="5"><x:c x:r="C5" x:t="s">'
                 '<x:v>0</x:v></x:c><x:c x:s="2"><x:v>4</x:v></x:c></x:row></x:sheetData></x:worksheet>'),
    "rows_out_of_order": worksheet(
        '<row r="10"><c r="A10"><v>1</v></c></row><row r="2"><c r="B2"><v>2</v></c><c r="A2"><v>3</v></c></row>'
        '<row><c><v>4</v></c></row><row r="1048576"><c r="XFD1048576"><v>5</v></c></row>'
        '<c r="A1"><v>6</v></c>',
        '<dimension ref="A1:XFD1048576"/>'),
    "damaged_doctype": '<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "x">]><worksheet/>',
    "damaged_nesting": worksheet("<row>" + "<is>" * 300 + "</is>" * 300 + "</row>"),
    "damaged_type": worksheet('<row><c t="x"><v>1</v></c></row>'),
    "damaged_row_number": worksheet('<row r="1048577"/>'),
    "damaged_row_text": worksheet('<row r="x1"/>'),
    "damaged_ref": worksheet('<row><c r="1A"><v>1</v></c></row>'),
    "damaged_ref_past_grid": worksheet('<row><c r="XFE1"><v>1</v></c></row>'),
    "damaged_number": worksheet('<row><c><v>1,5</v></c></row>'),
    "damaged_string_index": worksheet('<row><c t="s"><v>4</v></c></row>'),
    "damaged_bool": worksheet('<row><c t="b"><v>yes</v></c></row>'),
    "damaged_date": worksheet('<row><c t="d"><v>2024-13-01</v></c></row>'),
    "damaged_style": worksheet('<row><c s="-1"><v>1</v></c></row>'),
    "damaged_columns": worksheet('', '<cols><col min="7" max="6"/></cols>'),
    "damaged_xml": worksheet('<row><c><v>1</c></row>'),
}


# --- OpenDocument content.xml (and styles.xml before a NUL) ---------------

ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"')


def ods_content(tables, styles=""):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s>'
            '<office:automatic-styles>%s</office:automatic-styles><office:body>'
            '<office:spreadsheet>%s</office:spreadsheet></office:body>'
            '</office:document-content>' % (ODS_NS, styles, tables))


def ods_styles(styles):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-styles %s>'
            '<office:styles>%s</office:styles></office:document-styles>' % (ODS_NS, styles))


ODS_STYLES = (
    '<number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text>'
    '<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/>'
    '</number:date-style>'
    '<number:time-style style:name="N2" number:truncate-on-overflow="false"><number:hours/><number:text>:'
    '</number:text><number:minutes number:style="long"/></number:time-style>'
    '<number:number-style style:name="N3"><number:number number:decimal-places="3" '
    'number:min-integer-digits="1" number:grouping="true"/></number:number-style>'
    '<number:percentage-style style:name="N4"><number:number number:decimal-places="2"/>'
    '<number:text>%</number:text></number:percentage-style>'
    '<number:currency-style style:name="N5P0" style:volatile="true"><number:number number:decimal-places="2"/>'
    '<number:currency-symbol>₴</number:currency-symbol></number:currency-style>'
    '<number:currency-style style:name="N5"><style:text-properties fo:color="#ff0000"/><number:text>-</number:text>'
    '<number:number number:decimal-places="2"/><style:map style:condition="value()&gt;=0" '
    'style:apply-style-name="N5P0"/></number:currency-style>'
    '<number:boolean-style style:name="N6"><number:boolean/></number:boolean-style>'
    '<number:text-style style:name="N7"><number:text-content/></number:text-style>'
    '<number:number-style style:name="N8"><number:scientific-number number:decimal-places="2" '
    'number:min-exponent-digits="2"/></number:number-style>'
    '<number:number-style style:name="N9"><number:fraction number:min-numerator-digits="1" '
    'number:min-denominator-digits="1" number:denominator-value="4"/></number:number-style>')

ODS_CELL_STYLES = ''.join(
    '<style:style style:name="ce%d" style:family="table-cell" style:parent-style-name="Default" '
    'style:data-style-name="N%d"/>' % (i, i) for i in range(1, 10)) + (
    '<style:style style:name="co1" style:family="table-column"><style:table-column-properties '
    'style:column-width="2.5cm"/></style:style>')


def ods_cell(value_type, attrs="", text="", style=""):
    style_attr = ' table:style-name="%s"' % style if style else ""
    return ('<table:table-cell office:value-type="%s"%s %s><text:p>%s</text:p></table:table-cell>'
            % (value_type, style_attr, attrs, text))


ODS_SEEDS = {
    "kinds": ods_content(
        '<table:table table:name="Товари"><table:table-column table:style-name="co1" '
        'table:number-columns-repeated="2" table:default-cell-style-name="ce3"/>'
        '<table:table-row>' + ods_cell("float", 'office:value="1.5"', "1.5") +
        ods_cell("string", "", "Товар <text:s text:c=\"3\"/>кінець<text:line-break/>два<text:tab/>") +
        ods_cell("date", 'office:date-value="2024-02-29T10:30:00"', "29.02.24", "ce1") +
        ods_cell("time", 'office:time-value="PT26H15M30S"', "26:15", "ce2") +
        ods_cell("percentage", 'office:value="0.25"', "25%", "ce4") +
        ods_cell("currency", 'office:value="-3" office:currency="UAH"', "-3", "ce5") +
        ods_cell("boolean", 'office:boolean-value="true"', "TRUE", "ce6") +
        ods_cell("string", 'office:string-value="own"', "shown", "ce7") +
        ods_cell("float", 'office:value="12345" table:formula="of:=[.A1]*2"', "", "ce8") +
        ods_cell("float", 'office:value="0.75"', "3/4", "ce9") +
        '</table:table-row></table:table>', ODS_CELL_STYLES),
    "repeats": ods_content(
        '<table:table table:name="S"><table:table-column table:number-columns-repeated="16384"/>'
        '<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="2" '
        'office:value-type="float" office:value="7"/><table:covered-table-cell/>'
        '<table:table-cell table:number-columns-repeated="1020"/></table:table-row>'
        '<table:table-row table:number-rows-repeated="1048570"><table:table-cell '
        'table:number-columns-repeated="16384"/></table:table-row></table:table>'
        '<table:table table:name="Другий"><table:table-row><table:table-cell>'
        '<text:p>plain <text:span>span</text:span><office:annotation><text:p>note</text:p>'
        '</office:annotation></text:p><text:p>second paragraph</text:p></table:table-cell>'
        '</table:table-row></table:table>'),
    "errors": ods_content(
        '<table:table table:name="E"><table:table-row>'
        '<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0" '
        'calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>'
        '<table:table-cell office:value-type="void"/><table:table-cell office:value-type="float" '
        'office:value="nan"/></table:table-row></table:table>'),
}


def ods_seeds():
    seeds = {name: ods_styles(ODS_STYLES).encode() + b"\0" + content.encode()
             for name, content in ODS_SEEDS.items()}
    seeds["content_only"] = ODS_SEEDS["kinds"].encode()
    seeds["damaged_no_table"] = ods_content("").encode()
    seeds["damaged_value"] = ods_content(
        '<table:table table:name="S"><table:table-row>' + ods_cell("float", 'office:value="x"') +
        '</table:table-row></table:table>').encode()
    lo = FUZZ.parent / "tests" / "data" / "ods" / "cells.ods"
    if lo.exists():
        with zipfile.ZipFile(lo) as z:
            seeds["libreoffice_cells"] = z.read("styles.xml") + b"\0" + z.read("content.xml")
    return seeds


def main():
    biff = FUZZ / "corpus" / "biff"
    biff.mkdir(parents=True, exist_ok=True)
    for name, data in biff_seeds().items():
        (biff / (name + ".bin")).write_bytes(data)
    for xls in sorted((FUZZ / "corpus" / "workbook").glob("*.xls")):
        (biff / ("writer_" + xls.stem + ".bin")).write_bytes(workbook_stream_of(xls))
    # Streams encrypted with the default password by LibreOffice (RC4) and
    # Apache POI (RC4 CryptoAPI), which the reader decrypts.
    protected = FUZZ.parent / "tests" / "data" / "protected"
    for xls in sorted(protected.glob("default_key_*.xls")):
        (biff / ("encrypted_" + xls.stem + ".bin")).write_bytes(workbook_stream_of(xls))
    sheets = FUZZ / "corpus" / "xlsx_sheet"
    sheets.mkdir(parents=True, exist_ok=True)
    for name, xml in SHEET_SEEDS.items():
        (sheets / (name + ".xml")).write_text(xml, encoding="utf-8")
    ods = FUZZ / "corpus" / "ods"
    ods.mkdir(parents=True, exist_ok=True)
    for name, data in ods_seeds().items():
        (ods / (name + ".xml")).write_bytes(data)


if __name__ == "__main__":
    main()
