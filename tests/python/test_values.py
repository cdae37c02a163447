"""Python values as field values: each type through a field tag, a field's type from its first value
that is not None, numbers mixing, records of differing keys, pictures from bytes and totals."""
import base64
import datetime
import decimal
import struct
import zlib

import pytest

from conftest import paragraphs, read, table_rows


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff\0\0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@pytest.mark.parametrize("value, text", [
    (42, "42"),
    (-(2 ** 63), str(-(2 ** 63))),
    (2.5, "2.5"),
    (decimal.Decimal("9.50"), "9.5"),
    (decimal.Decimal("-0.001"), "-0.001"),
    ("Zoë ✓ <&>", "Zoë ✓ <&>"),
    ("", ""),
    (True, "True"),
    (False, "False"),
    (None, ""),
    (datetime.date(2024, 2, 29), "2024-02-29"),
    (datetime.datetime(2024, 2, 29, 13, 5, 9), "2024-02-29 13:05:09"),
    (datetime.date(1815, 12, 10), "1815-12-10"),
    (b"plain bytes", "plain bytes"),
], ids=lambda v: type(v).__name__ if not isinstance(v, str) or len(v) > 12 else None)
def test_each_python_type_is_written_as_its_field_type_says(engine, template, value, text):
    doc = engine.render(template(["[<#R.V>]"]), data={"R": [{"V": value}]})
    assert paragraphs(doc)[0] == f"[{text}]"


def test_a_field_of_ints_takes_floats_and_decimals_as_numbers(engine, template):
    rows = [{"F": 1, "D": 2, "N": None}, {"F": 2.5, "D": decimal.Decimal("0.25"), "N": 3},
            {"F": 4, "D": 7, "N": None}]
    path = template(["SUM(<#R.F>) SUM(<#R.D>) SUM(<#R.N>)"], table=[["<#table:R>", "", ""], ["F", "D", "N"]])
    doc = engine.render(path, data={"R": rows})
    assert paragraphs(doc)[0] == "7.5 9.25 3"
    assert table_rows(doc) == [["1", "2", ""], ["2.5", "0.25", "3"], ["4", "7", ""]]


def test_records_with_missing_and_new_keys_leave_nulls(engine, template):
    rows = [{"A": "a1"}, {"B": 2}, {"B": 3, "A": "a3", "C": True}, {}]
    doc = engine.render(template([], table=[["<#table:R>", "", ""], ["A", "B", "C"]]), data={"R": rows})
    assert table_rows(doc) == [["a1", "", ""], ["", "2", ""], ["a3", "3", "True"], ["", "", ""]]


def test_records_may_be_any_sequence_of_mappings(engine, template):
    from collections import OrderedDict
    from types import MappingProxyType
    rows = (OrderedDict(A="x"), MappingProxyType({"A": "y"}))
    doc = engine.render(template([], table=[["<#table:R>"], ["A"]]), data={"R": rows, "EMPTY": []})
    assert table_rows(doc) == [["x"], ["y"]]


def test_bytes_holding_a_picture_become_a_picture(engine, template):
    rows = [{"PIC": png(4, 4)}]
    doc = engine.render(template(["a<#P.PIC>b"]), data={"P": rows})
    report = read(doc)
    assert len(report.inline_shapes) == 1
    assert report.paragraphs[0].text == "ab"


def test_a_picture_over_the_pixel_bound_is_left_out_with_a_warning(engine, template):
    # Only the header of the huge one: it says 30,000 x 30,000 pixels, which is all that is read.
    ihdr = struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)
    huge = (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(ihdr)) + b"IHDR" + ihdr
            + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr)) + struct.pack(">I", 0) + b"IEND" + struct.pack(">I", zlib.crc32(b"IEND")))
    rows = [{"NAME": "small", "PIC": png(4, 4)}, {"NAME": "huge", "PIC": huge}]
    path = template(["<#REPEAT:P>[<#P.NAME><#P.PIC>]<#/REPEAT:P>"])
    doc = engine.render(path, data={"P": rows})
    assert read(doc).paragraphs[0].text == "[small][huge]"
    assert len(read(doc).inline_shapes) == 1
    assert any("field PIC, record 2" in w and "30000 x 30000" in w for w in doc.warnings), doc.warnings
    # An HTML value's picture is held to the same bound.
    html = '<img src="data:image/png;base64,%s">' % base64.b64encode(huge).decode()
    assert len(read(engine.render(template(["<#H>"]), params={"H": html}, options={"html": ["H"]})).inline_shapes) == 0
    everything = engine.render(path, data={"P": rows}, options={"max_picture_pixels": 0})
    assert len(read(everything).inline_shapes) == 2
    assert everything.warnings == []
