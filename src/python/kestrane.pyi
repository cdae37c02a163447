"""Kestrane: fills Word templates (.docx) with parameters and data, and writes the report as .docx,
.pdf, .html or .txt.

    engine = kestrane.Engine()
    doc = engine.render("letter.docx", params={"CUSTOMER": "Ada"}, data={"LINES": rows})
    doc.save("letter-report.docx")
"""

import datetime
import decimal
import os
from typing import Iterable, Mapping, Optional, Sequence, Tuple, TypedDict, Union

__version__: str

# A value of a record: the field's type follows the first value that is not None.
FieldValue = Union[None, bool, int, float, decimal.Decimal, str, bytes, bytearray, datetime.date,
                   datetime.datetime]
# A record's value may nest: a dict gives fields KEY.SUB, a list of dicts a detail dataset DATASET.KEY.
Records = Sequence[Mapping[str, Union[FieldValue, Mapping[str, object], Sequence[object]]]]
PathLike = Union[str, os.PathLike[str]]


class PdfOptions(TypedDict, total=False):
    """How the report's PDF is written."""
    pdf_a: Optional[str]  # "1b", "2b" or "3b": PDF/A for archives; None for plain PDF (the default)
    tagged: bool          # tagged PDF: headings, tables, lists, pictures' alternative text (True)


class Options(TypedDict, total=False):
    """The switches of a render (those of `kestrane render`)."""
    header_footer: bool      # fill headers and footers (default True)
    text_tables: bool        # fill text tables (True)
    auto_tables: bool        # automatic tables (True)
    aggregation: bool        # SUM and COUNT tags (True)
    caption_bold: bool       # automatic table captions bold (True)
    steps: Union[str, Iterable[str]]  # the steps to run ("custtagvalues,filltables"); all by default
    marks: Tuple[str, str]   # the tag marks, ("<#", ">") by default
    db: str                  # a data source for the data pool's queries
    db_write: bool           # let the data pool's statements change db
    html: Iterable[str]      # NAMEs and DS.FIELDs whose values are HTML, written as native formatting
    markdown: Iterable[str]  # the same for Markdown (CommonMark with tables)
    link: Mapping[str, str]  # {"DS.FIELD": "DS.URLFIELD"}: the field written as a hyperlink
    merge_equal: Iterable[str]  # DS.FIELDs whose equal values in consecutive table rows merge
    pdf: PdfOptions          # how the report's PDF is written
    merge_data: str          # the dataset Word's MERGEFIELDs are filled from
    merge: str               # the body once per record of this dataset, a section each
    keep_controls: bool      # filled content controls stay controls (False)
    xml_data: str            # XML replacing the custom XML part of its root namespace


class Error(Exception):
    """A report failed. The subclasses tell what failed: the template, the data or writing the
    output; Error itself is a fault of the library. dataset, record and field name the place of a
    record value that does not fit (None elsewhere)."""
    dataset: Optional[str]
    record: Optional[int]
    field: Optional[str]


class TemplateError(Error):
    """The template is missing, unreadable, or one of its constructs failed."""


class DataError(Error):
    """A data source failed to open or to run, or a record value does not fit its field."""


class OutputError(Error):
    """The report could not be written (an unknown format, a folder that is not there, no
    LibreOffice for PDF)."""


class Document:
    """A finished report. It stands alone: the engine that made it may go."""

    def save(self, file: PathLike, format: Optional[str] = None) -> None:
        """Writes the report to file, atomically, in the format its extension names (.docx, .pdf,
        .html, .txt, .odt, .rtf) or the one given as format. PDF, ODT and RTF need LibreOffice."""

    def bytes(self, format: str = "docx") -> bytes:
        """The report's file content in a format ("docx", "pdf", "html", "txt", "odt", "rtf")."""

    @property
    def warnings(self) -> list[str]:
        """What the render left as it stood (a tag nothing answered, a start mark never closed)."""


class Engine:
    """Renders templates. Keep one and reuse it: it keeps the templates it has opened. One engine
    may serve any number of threads at once; renders run without the GIL."""

    def __init__(self) -> None:
        """An engine that formats dates and numbers as the environment's locale says."""

    def render(self, template: PathLike, *,
               params: Optional[Mapping[str, object]] = None,
               data: Optional[Mapping[str, Records]] = None,
               datasets: Optional[Mapping[str, str]] = None,
               master: Optional[Mapping[str, str]] = None,
               options: Optional[Options] = None,
               tags: Optional[Mapping[str, object]] = None) -> Document:
        """Fills the template (a .docx file) and returns the report.

        params: custom tag values; values other than str are written as str() writes them.
        data: records by dataset name; each key of the dicts is a field, typed by its first value
            that is not None. An int may stand in a float or Decimal field; any other value of
            another type raises DataError. A dict value nests fields (FIELD.KEY); a list of dicts is
            a detail dataset DATASET.FIELD that follows its record.
        datasets: data sources by name, "sqlite:shop.db#SELECT * FROM orders" (as `kestrane render -d`).
        master: {"DETAIL": "MASTER"}: the detail follows its master's current record (a query
            through its :FIELD parameters, records on the fields they share);
            {"DETAIL": "MASTER:DETAIL_FIELD=MASTER_FIELD"} names the join's fields.
        options: see Options; unknown keys raise ValueError.
        tags: answers for tags nothing else fills.
        """


def render(template: PathLike, output: PathLike, *,
           params: Optional[Mapping[str, object]] = None,
           data: Optional[Mapping[str, Records]] = None,
           datasets: Optional[Mapping[str, str]] = None,
           master: Optional[Mapping[str, str]] = None,
           options: Optional[Options] = None,
           tags: Optional[Mapping[str, object]] = None) -> Document:
    """Fills the template and writes the report to output, in the format its extension names;
    returns the Document. Uses one engine kept by the module."""
