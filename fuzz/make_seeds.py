#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUTDIR/<target>/.

The seeds come from the test fixtures and the sample workbooks (whole
packages, and their parts sorted by the reader that takes them), plus a few
small hand-written inputs for what the fixtures do not show.
Usage: make_seeds.py SOURCE_DIR OUTDIR
"""
import hashlib
import pathlib
import struct
import sys
import zipfile
import zlib

TARGETS = ["xmlreader", "config", "sharedstrings", "styles", "workbookpart",
           "worksheet", "sheetscan", "package", "render", "inflate"]

EXTRA = {
    "config": [
        b"cell_width_characters=10",
        b"# comment\n[section]\nkey = value\nother: 'quoted' ; tail\n--flag\n--opt=1\n",
        b'[a]\nlong = """two\nlines"""\nraw = r"C:\\temp"\nesc = "tab\\tx\\u00e9"\n',
        b"\xef\xbb\xbfcell_width_characters = 3\r\n[s]\r\nk:v\r\n",
    ],
    "xmlreader": [
        b"<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'x'>]><a b=\"1\" c='2' d=e f>"
        b"&amp;&lt;&#65;&#x20AC;&e;<![CDATA[<x>]]><!-- c --> <b/>\n</a>",
    ],
    "worksheet": [
        b'<x:worksheet xmlns:x="s"><x:dimension ref="B2:C3"/><x:sheetData><x:row r="2">'
        b'<x:c r="B2" t="inlineStr"><x:is><x:r><x:t>Bold</x:t></x:r><x:t>n</x:t></x:is></x:c>'
        b'<x:c r="C2" s="2"><x:v>45123.75</x:v></x:c></x:row><x:row><x:c t="str">'
        b'<x:f t="shared" si="0">A1&amp;B1</x:f><x:v>xy</x:v></x:c><x:c t="d"><x:v>2023-01-02</x:v>'
        b'</x:c><x:c t="e"><x:v>#DIV/0!</x:v></x:c><x:c s="3" t="n"><x:v>0.5</x:v></x:c>'
        b'<x:c t="b"><x:v>1</x:v></x:c><x:c t="s"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>',
        b'<worksheet><dimension ref="A1"/><sheetData><row><c s=""><v xml:space="preserve"> a </v>'
        b'</c></row></sheetData></worksheet>',
    ],
    "sharedstrings": [
        b'<sst count="2"><si><t>a</t></si><si><r><rPr/><t xml:space="preserve">B </t></r>'
        b'<rPh><t>x</t></rPh><t><![CDATA[c]]>&amp;&e;</t></si><si/></sst>',
    ],
    "styles": [
        b'<styleSheet><numFmts count="x"><numFmt numFmtId="164" formatCode="0.000"/>'
        b'<numFmt numFmtId="165" formatCode="[h]:mm;[Red]&quot;d&quot;\\y"/></numFmts>'
        b'<cellXfs><xf/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>'
        b'<xf numFmtId="57"/></cellXfs></styleSheet>',
    ],
    # A width byte (top bit: display columns), then the cell text.
    "render": [
        b"\x0aM\xc3\xbcnchen \xe6\x9d\xb1\xe4\xba\xac",
        b"\x85e\xcc\x81\xef\xbc\xa1\xf0\x9f\x98\x80a\xe2\x80\x8b\t\xff\xe2\x82",
        b"\x03\xe2\x82\xac\xed\xa0\x80\xe0\x80\x80\xf4\x90\x80\x80",
    ],
    "workbookpart": [
        b'<workbook xmlns:r="r"><workbookPr date1904="1"/><sheets><sheet sheetId="2" '
        b'name="B" r:id="rId2"/><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>',
        b'<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>'
        b'<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>',
        b'<x:Types a="1"><x:Override PartName="/xl/workbook.xml"/><Override PartName="/x.xml"/>'
        b'<x:Override PartName="/../../secret.xml"/></x:Types>',
    ],
}


def target_of_part(name):
    low = name.lower()
    if "sharedstrings" in low:
        return "sharedstrings"
    if low.endswith("styles.xml"):
        return "styles"
    if "worksheets/" in low and low.endswith(".xml"):
        return "worksheet"
    if low.endswith("workbook.xml") or low.endswith(".rels") or "content_types" in low:
        return "workbookpart"
    return None


SEPARATOR = b"\n@@part@@\n"
FIXED_PARTS = ["[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
               "xl/styles.xml", "xl/sharedStrings.xml"]


def package_seed(book):
    """The parts of a workbook as package_fuzz takes them: the fixed parts by
    position, then the worksheets (renumbered sheet1, sheet2, ... in name order)."""
    with zipfile.ZipFile(book) as z:
        names = set(z.namelist())
        parts = [z.read(n) if n in names else b"" for n in FIXED_PARTS]
        sheets = sorted(n for n in names if n.startswith("xl/worksheets/") and n.endswith(".xml"))
        parts += [z.read(n) for n in sheets]
    return SEPARATOR.join(parts)


def inflate_seed(compressed, chunk):
    """An entry as inflate_fuzz takes it: flags 3 (checksum and size stated
    as zlib inflates them), the chunk selector, eight unused bytes, then the
    raw deflate stream."""
    return bytes([3, chunk]) + bytes(8) + compressed


def raw_deflate(data, level, flush=zlib.Z_FINISH):
    comp = zlib.compressobj(level, zlib.DEFLATED, -15)
    return comp.compress(data) + comp.flush(flush)


def entry_streams(book):
    """The raw deflate streams of a workbook's deflated entries."""
    blob = pathlib.Path(book).read_bytes()
    with zipfile.ZipFile(book) as z:
        for info in z.infolist():
            if info.compress_type != zipfile.ZIP_DEFLATED or info.compress_size > 60000:
                continue
            name_len, extra_len = struct.unpack_from("<HH", blob, info.header_offset + 26)
            start = info.header_offset + 30 + name_len + extra_len
            yield blob[start:start + info.compress_size]


def inflate_extra():
    text = b"".join(b'<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (i, i, i * 7919 % 1000)
                    for i in range(1, 400))
    seeds = [raw_deflate(text, level) for level in (0, 1, 6, 9)]
    seeds.append(raw_deflate(text, 6, zlib.Z_SYNC_FLUSH))
    seeds.append(raw_deflate(text, 9)[:-5])
    seeds.append(raw_deflate(bytes(200000), 9))
    return [inflate_seed(s, i) for i, s in enumerate(seeds)]


def main():
    source, outdir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    seeds = {t: [] for t in TARGETS}
    books = sorted(source.glob("tests/fixtures/**/*.xlsx")) + sorted(source.glob("examples/**/*.xlsx"))
    for book in books:
        seeds["package"].append(package_seed(book))
        for i, stream in enumerate(entry_streams(book)):
            seeds["inflate"].append(inflate_seed(stream, i))
        with zipfile.ZipFile(book) as z:
            for info in z.infolist():
                if info.is_dir():
                    continue
                part = z.read(info)
                if info.filename.endswith((".xml", ".rels")):
                    seeds["xmlreader"].append(part)
                target = target_of_part(info.filename)
                if target:
                    seeds[target].append(part)
    seeds["inflate"].extend(inflate_extra())
    # sheetscan takes a worksheet after two bytes of padding: none, and some
    # that put the window's edge among the first rows.
    for part in seeds["worksheet"] + EXTRA["worksheet"]:
        for pad in (0, 7900, 8150):
            seeds["sheetscan"].append(struct.pack("<H", pad) + part)
    for target, extra in EXTRA.items():
        seeds[target].extend(extra)
        if target not in ("config", "render"):
            seeds["xmlreader"].extend(extra)
    for target, items in seeds.items():
        folder = outdir / target
        folder.mkdir(parents=True, exist_ok=True)
        for item in items:
            (folder / hashlib.sha1(item).hexdigest()).write_bytes(item)
        print(f"{target}: {len(list(folder.iterdir()))} seeds")


if __name__ == "__main__":
    main()
