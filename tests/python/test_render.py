"""The module's API: Engine.render with each kind of input, the Document's outputs, the one-call
render, the options and the warnings."""
import decimal
import io
import pathlib
import re
import shutil
import sqlite3
import subprocess
import zipfile

import docx
import pytest

import kestrane
from conftest import paragraphs, read, table_rows

LINES = [
    {"SKU": "A1", "QTY": 2, "PRICE": decimal.Decimal("9.50")},
    {"SKU": "B2", "QTY": 1, "PRICE": decimal.Decimal("120.25")},
]


def test_params_and_records_fill_a_letter_that_python_docx_reads(engine, template):
    path = template(["Dear <#CUSTOMER>,", "Order of <#ORDER_DAY>"],
                    table=[["Sku", "Qty", "Price"], ["<#table:LINES>", "", ""],
                           ["SKU", "QTY", "PRICE:#,##0.00"]])
    doc = engine.render(path, params={"CUSTOMER": "Ada", "ORDER_DAY": 12}, data={"LINES": LINES})
    assert isinstance(doc, kestrane.Document)
    assert paragraphs(doc)[:2] == ["Dear Ada,", "Order of 12"]
    assert table_rows(doc) == [["Sku", "Qty", "Price"], ["A1", "2", "9.50"], ["B2", "1", "120.25"]]
    assert doc.warnings == []


def test_save_picks_the_format_by_extension_or_by_name(engine, template, tmp_path):
    doc = engine.render(template(["Hello <#WHO>"]), params={"WHO": "world"})
    doc.save(tmp_path / "r.docx")                 # an os.PathLike
    doc.save(str(tmp_path / "r.html"))
    doc.save(tmp_path / "r.txt")
    doc.save(tmp_path / "plain.out", format="txt")
    assert [p.text for p in docx.Document(tmp_path / "r.docx").paragraphs] == ["Hello world"]
    assert "Hello world" in (tmp_path / "r.html").read_text()
    assert (tmp_path / "r.txt").read_text().strip() == "Hello world"
    assert (tmp_path / "plain.out").read_text().strip() == "Hello world"
    assert doc.bytes().startswith(b"PK") and zipfile.is_zipfile(__import__("io").BytesIO(doc.bytes()))
    assert doc.bytes("txt").decode().strip() == "Hello world"


def test_one_call_render_writes_the_file(template, tmp_path):
    out = tmp_path / "sub.docx"
    doc = kestrane.render(template(["<#A> and <#B>"]), out, params={"A": "x", "B": None})
    assert [p.text for p in docx.Document(out).paragraphs] == ["x and "]
    assert isinstance(doc, kestrane.Document)


def test_data_sources_and_a_detail_query_following_records(engine, template, tmp_path):
    db = tmp_path / "shop.db"
    with sqlite3.connect(db) as con:
        con.execute("CREATE TABLE lines (order_no INTEGER, sku TEXT)")
        con.executemany("INSERT INTO lines VALUES (?, ?)", [(7, "A1"), (8, "B2"), (7, "C3")])
    path = template(["Order <#ORDERS.ORDER_NO> for <#CUSTOMERS.NAME>"],
                    table=[["<#table:LINES>"], ["SKU"]])
    doc = engine.render(
        path,
        data={"ORDERS": [{"ORDER_NO": 7}]},
        datasets={"LINES": f"sqlite:{db}#SELECT sku FROM lines WHERE order_no = :ORDER_NO ORDER BY sku",
                  "CUSTOMERS": f"sqlite:{db}#SELECT 'Ada' AS name"},
        master={"LINES": "ORDERS"})
    assert paragraphs(doc)[0] == "Order 7 for Ada"
    assert table_rows(doc) == [["A1"], ["C3"]]


def test_records_following_a_query_on_the_fields_they_share(engine, template, tmp_path):
    db = tmp_path / "shop.db"
    with sqlite3.connect(db) as con:
        con.execute("CREATE TABLE orders (order_no INTEGER)")
        con.execute("INSERT INTO orders VALUES (8)")
    path = template(["Order <#ORDERS.ORDER_NO>"], table=[["<#table:LINES>"], ["SKU"]])
    doc = engine.render(
        path,
        data={"LINES": [{"ORDER_NO": 7, "SKU": "A1"}, {"ORDER_NO": 8, "SKU": "B2"}, {"ORDER_NO": 8, "SKU": "C3"}]},
        datasets={"ORDERS": f"sqlite:{db}#SELECT * FROM orders"},
        master={"LINES": "ORDERS"})
    assert table_rows(doc) == [["B2"], ["C3"]]


@pytest.mark.parametrize("options, body, header, expected_body, expected_header", [
    ({}, "<#A>", "<#A>", "1", "1"),
    ({"header_footer": False}, "<#A>", "<#A>", "1", "<#A>"),
    ({"marks": ("{{", "}}")}, "{{A}} <#A>", "", "1 <#A>", ""),
    ({"steps": "custtagvalues"}, "<#A> <#R.X>", "", "1 <#R.X>", ""),
    ({"steps": ["custtagvalues", "filltables"]}, "<#A> <#R.X>", "", "1 <#R.X>", ""),
], ids=["defaults", "no header_footer", "marks", "steps as text", "steps as list"])
def test_options(engine, template, options, body, header, expected_body, expected_header):
    doc = engine.render(template([body], header=header), params={"A": 1}, data={"R": [{"X": 5}]},
                        options=options)
    report = read(doc)
    assert report.paragraphs[0].text == expected_body
    assert report.sections[0].header.paragraphs[0].text == expected_header


def test_tags_answer_what_nothing_else_fills_and_the_rest_are_warned_of(engine, template):
    doc = engine.render(template(["<#KNOWN>|<#LOOSE>|<#NOBODY>"]), params={"KNOWN": "k"},
                        tags={"loose": "l"})
    assert paragraphs(doc)[0] == "k|l|"
    assert doc.warnings == ['unresolved tag: NOBODY (at body, paragraph 1 "k|l|NOBODY")']


def test_a_document_outlives_its_engine(template):
    doc = kestrane.Engine().render(template(["<#A>"]), params={"A": "kept"})
    import gc
    gc.collect()
    assert paragraphs(doc)[0] == "kept"


def test_the_stub_names_what_the_module_has():
    stub = pathlib.Path(kestrane.__file__).with_name("kestrane.pyi").read_text()
    for name in ("Engine", "Document", "render", "Error", "TemplateError", "DataError", "OutputError"):
        assert f"class {name}" in stub or f"def {name}" in stub
        assert getattr(kestrane, name).__doc__
    for method in (kestrane.Engine.render, kestrane.Document.save, kestrane.Document.bytes):
        assert method.__doc__


@pytest.mark.skipif(not pathlib.Path("/usr/lib/libreoffice/program/soffice").exists(), reason="no LibreOffice")
def test_pdf_goes_through_libreoffice(engine, template, tmp_path):
    doc = engine.render(template(["Hello <#WHO>"]), params={"WHO": "PDF"})
    assert doc.bytes("pdf").startswith(b"%PDF-")
    doc.save(tmp_path / "r.pdf")
    assert (tmp_path / "r.pdf").read_bytes().startswith(b"%PDF-")


@pytest.mark.skipif(not pathlib.Path("/usr/lib/libreoffice/program/soffice").exists() or not shutil.which("pdfinfo"),
                    reason="no LibreOffice or poppler")
@pytest.mark.parametrize("pdf, tagged, part", [
    ({}, "yes", None),
    ({"tagged": False}, "no", None),
    ({"pdf_a": "3b"}, "yes", "3"),
])
def test_pdf_options_reach_the_pdf(engine, template, tmp_path, pdf, tagged, part):
    doc = engine.render(template(["Hello <#WHO>"]), params={"WHO": "PDF"}, options={"pdf": pdf})
    doc.save(tmp_path / "r.pdf")
    info = subprocess.run(["pdfinfo", tmp_path / "r.pdf"], capture_output=True, text=True).stdout
    assert re.search(r"^Tagged:\s+" + tagged + "$", info, re.M), info
    meta = subprocess.run(["pdfinfo", "-meta", tmp_path / "r.pdf"], capture_output=True, text=True).stdout
    assert (f"<pdfaid:part>{part}</pdfaid:part>" in meta) if part else ("pdfaid:part" not in meta), meta


@pytest.mark.parametrize("pdf, error", [
    ({"pdf_a": "4b"}, ValueError),
    ({"archive": True}, ValueError),
    ({"tagged": "yes"}, TypeError),
])
def test_pdf_options_are_checked(engine, template, pdf, error):
    with pytest.raises(error, match="pdf"):
        engine.render(template(["x"]), options={"pdf": pdf})


def test_declared_values_become_formatting_links_and_merged_cells(engine, template):
    path = template(["<#V>"], table=[["<#table:L>", "", ""], ["NAME", "DESC", "GRP"]])
    rows = [{"NAME": "a", "DESC": "**x**", "GRP": "g", "URL": "https://a.example"},
            {"NAME": "b", "DESC": "*y*", "GRP": "g", "URL": "javascript:no"}]
    doc = engine.render(path, params={"V": "<b>bold</b>"}, data={"L": rows},
                        options={"html": ["V"], "markdown": ["l.desc"], "link": {"L.NAME": "L.URL"},
                                 "merge_equal": ["L.GRP"]})
    report = read(doc)
    assert [(r.text, r.bold) for r in report.paragraphs[0].runs] == [("bold", True)]
    with zipfile.ZipFile(io.BytesIO(doc.bytes())) as z:
        xml = z.read("word/document.xml").decode()
        rels = z.read("word/_rels/document.xml.rels").decode()
    assert xml.count("<w:hyperlink ") == 1 and "https://a.example" in rels and "javascript" not in rels
    assert re.search(r"<w:hyperlink [^>]*>(?:(?!</w:hyperlink>).)*<w:t[^>]*>a</w:t>", xml)
    assert xml.count('<w:vMerge w:val="restart"/>') == 1
    # python-docx 0.8 reads no text inside a hyperlink: a's cell is checked in the XML above.
    assert table_rows(doc) == [["", "x", "g"], ["b", "y", ""]]
    # Undeclared, the same values are text.
    plain = engine.render(path, params={"V": "<b>bold</b>"}, data={"L": rows})
    assert paragraphs(plain)[0] == "<b>bold</b>"
    assert table_rows(plain) == [["a", "**x**", "g"], ["b", "*y*", "g"]]


def _word_letter(tmp_path, body_xml):
    """A template made with python-docx whose body is replaced by raw WordprocessingML."""
    d = docx.Document()
    body = d.element.body
    sect = body[-1]
    for child in list(body)[:-1]:
        body.remove(child)
    from docx.oxml import parse_xml
    ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    for para in body_xml:
        sect.addprevious(parse_xml(f"<w:p {ns}>{para}</w:p>"))
    path = tmp_path / "word-letter.docx"
    d.save(path)
    return path


def _merge_field(name):
    return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
            f'<w:r><w:instrText xml:space="preserve"> MERGEFIELD {name} </w:instrText></w:r>'
            '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
            f'<w:r><w:t>«{name}»</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>')


def test_merge_fields_merge_data_and_a_merge_to_one_document(engine, tmp_path):
    path = _word_letter(tmp_path, ['<w:r><w:t xml:space="preserve">Dear </w:t></w:r>' + _merge_field("NAME")])
    people = [{"NAME": "Ada"}, {"NAME": "Bo"}]
    other = [{"NAME": "Cy"}]
    doc = engine.render(path, data={"P": people, "Q": other}, options={"merge_data": "Q"})
    assert paragraphs(doc) == ["Dear Cy"]
    doc = engine.render(path, data={"P": people}, options={"merge": "P"})
    report = read(doc)
    assert [p.text for p in report.paragraphs] == ["Dear Ada", "Dear Bo"]
    assert len(report.sections) == 2
    with pytest.raises(ValueError, match="keep_controls"):
        engine.render(path, data={"P": people}, options={"keep_control": True})
