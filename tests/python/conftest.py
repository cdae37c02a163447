"""Shared set-up of the Python module's tests: templates made with python-docx (which also reads the
reports back), one engine for the session, and the locale pinned so that numbers and dates are
written the same everywhere."""
import io
import os

os.environ["LC_ALL"] = "C.UTF-8"  # read by the engine when it is made

import docx  # noqa: E402
from docx.table import _Cell  # noqa: E402
import pytest  # noqa: E402

import kestrane  # noqa: E402


@pytest.fixture(scope="session")
def engine():
    return kestrane.Engine()


@pytest.fixture
def template(tmp_path):
    """make(paragraphs, table=None, header=None, name=...) writes a .docx and returns its path.
    table is a list of rows, each a list of cell texts."""
    count = 0

    def make(paragraphs=(), table=None, header=None, name=None):
        nonlocal count
        count += 1
        d = docx.Document()
        if header is not None:
            d.sections[0].header.paragraphs[0].text = header
        for text in paragraphs:
            d.add_paragraph(text)
        if table:
            t = d.add_table(rows=len(table), cols=len(table[0]))
            for r, row in enumerate(table):
                for c, text in enumerate(row):
                    t.cell(r, c).text = text
        path = tmp_path / (name or f"template{count}.docx")
        d.save(path)
        return path

    return make


def read(report):
    """A report (a kestrane.Document or the bytes of a .docx) opened with python-docx."""
    data = report if isinstance(report, bytes) else report.bytes()
    return docx.Document(io.BytesIO(data))


def paragraphs(report):
    return [p.text for p in read(report).paragraphs]


def table_rows(report, index=0):
    # Cell by cell from the rows' XML: python-docx's row.cells walks the whole table for each row.
    table = read(report).tables[index]
    return [[_Cell(tc, table).text for tc in tr.tc_lst] for tr in table._tbl.tr_lst]
