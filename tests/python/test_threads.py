"""One engine shared by threads: every report gets its own inputs, whatever runs beside it."""
import concurrent.futures
import decimal

import kestrane
from conftest import paragraphs, table_rows


def test_one_engine_renders_on_many_threads(engine, template):
    path = template(["Report <#N>"], table=[["<#table:R>", ""], ["I", "P"]])

    def render(n):
        rows = [{"I": i, "P": decimal.Decimal(n) / 4} for i in range(n * 50)]
        doc = engine.render(path, params={"N": n}, data={"R": rows})
        return n, paragraphs(doc)[0], table_rows(doc)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(render, range(1, 17)))
    for n, title, rows in results:
        assert title == f"Report {n}"
        assert len(rows) == n * 50
        assert rows[-1] == [str(n * 50 - 1), str(decimal.Decimal(n) / 4).rstrip("0").rstrip(".")]


def test_errors_on_threads_stay_with_their_render(engine, template):
    good, bad = template(["<#A>"]), template(["<#A>"]).with_name("missing.docx")

    def render(i):
        try:
            return paragraphs(engine.render(good if i % 2 else bad, params={"A": i}))[0]
        except kestrane.TemplateError:
            return "error"

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(render, range(12))) == ["error" if i % 2 == 0 else str(i) for i in range(12)]
