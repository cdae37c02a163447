"""Every example of the template language reference (docs/templates.md) is rendered as the
page shows it: its template lines made into a document with python-docx (a line of `| cells |` is a
table row), its params, data, master, tags and options handed to the engine, and the report's text
held to the page's report lines."""
import io
import json
import os
import pathlib
import re

import docx
import pytest

import kestrane

ROOT = pathlib.Path(os.environ.get("KESTRANE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
REFERENCE = ROOT / "docs" / "templates.md"


def examples():
    text = REFERENCE.read_text(encoding="utf-8")
    found = []
    heading = ""
    for block in re.finditer(r"^## ([^\n]+)$|^```example\n(.*?)^```$", text, re.M | re.S):
        if block.group(1):
            heading = block.group(1)
            continue
        found.append(pytest.param(block.group(2), id="%s %d" % (heading, sum(1 for f in found if f.id.startswith(heading)) + 1)))
    return found


def parse(body):
    example = {"template": [], "report": []}
    section = None
    for line in body.splitlines():
        if line.startswith("  ") and section in ("template", "report"):
            example[section].append(line[2:])
            continue
        key, _, value = line.partition(":")
        section = key
        if key in ("error", "header", "report header"):
            example[key] = value.strip()
        elif key not in ("template", "report") and value.strip():
            example[key] = json.loads(value)
    return example


def make_template(lines, path, header=None):
    d = docx.Document()
    if header is not None:
        d.sections[0].header.paragraphs[0].text = header
    rows = []

    def flush():
        if not rows:
            return
        table = d.add_table(rows=len(rows), cols=max(len(r) for r in rows))
        for r, row in enumerate(rows):
            for c, cell in enumerate(row):
                table.cell(r, c).text = cell
        rows.clear()

    for line in lines:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip()[1:-1].split("|")])
            continue
        flush()
        d.add_paragraph(line)
    flush()
    d.save(path)


def test_the_reference_has_examples():
    assert len(examples()) >= 15


@pytest.mark.parametrize("body", examples())
def test_an_example_renders_as_the_page_shows(engine, tmp_path, body):
    example = parse(body)
    template = tmp_path / "template.docx"
    make_template(example["template"], template, example.get("header"))
    options = dict(example.get("options", {}))
    if "marks" in options:
        options["marks"] = tuple(options["marks"])
    if options.get("db", "").startswith("sqlite:examples/"):
        options["db"] = "sqlite:" + str(ROOT / options["db"][len("sqlite:"):])
    render = lambda: engine.render(template, params=example.get("params"), data=example.get("data"),
                                   master=example.get("master"), tags=example.get("tags"), options=options or None)
    if "error" in example:
        with pytest.raises(kestrane.Error) as raised:
            render()
        assert example["error"] in str(raised.value)
        return
    doc = render()
    report = doc.bytes("txt").decode("utf-8").replace("\r\n", "\n")
    assert report.rstrip("\n").split("\n") == example["report"]
    if "report header" in example:
        made = docx.Document(io.BytesIO(doc.bytes("docx")))
        assert made.sections[0].header.paragraphs[0].text == example["report header"]
