"""Errors: kestrane.Error and its subclasses by what failed, with the place of a record value that
does not fit; Python's own TypeError and ValueError for arguments of the wrong shape."""
import datetime
import decimal

import pytest

import kestrane


def test_the_error_classes():
    for sub in (kestrane.TemplateError, kestrane.DataError, kestrane.OutputError):
        assert issubclass(sub, kestrane.Error) and sub.__module__ == "kestrane"
    assert issubclass(kestrane.Error, Exception)


@pytest.mark.parametrize("rows, record, field, words", [
    ([{"A": 1}, {"A": "2"}], 1, "A", "a str where the field holds int (from record 0)"),
    ([{"A": None}, {"A": "x"}, {"A": 3}], 2, "A", "an int"),
    ([{"A": 1}, {"A": True}], 1, "A", "a bool where the field holds int"),
    ([{"A": 1.5}, {"A": decimal.Decimal(1)}], 1, "A", "a Decimal where the field holds float"),
    ([{"A": datetime.date(2024, 1, 1)}, {"A": datetime.datetime(2024, 1, 1)}], 1, "A", "a datetime"),
    ([{"A": "x", "B": b"1"}, {"B": "1"}], 1, "B", "a str where the field holds bytes"),
    ([{"A": object()}], 0, "A", "an object is no field value"),
    ([{"A": 2 ** 63}], 0, "A", "does not fit in 64 bits"),
    ([{"A": "\ud800"}], 0, "A", "surrogate"),
], ids=["str after int", "after nulls", "bool after int", "Decimal after float", "datetime after date",
        "second field", "object", "big int", "lone surrogate"])
def test_a_value_that_does_not_fit_names_its_record_and_field(engine, template, rows, record, field, words):
    with pytest.raises(kestrane.DataError) as raised:
        engine.render(template(["<#R.A>"]), data={"R": rows})
    e = raised.value
    assert (e.dataset, e.record, e.field) == ("R", record, field)
    assert f'data["R"], record {record}, field "{field}"' in str(e)
    assert words in str(e)


@pytest.mark.parametrize("kwargs, error, words", [
    ({"data": {"R": {"A": 1}}}, TypeError, "list of dicts"),
    ({"data": {"R": "AB"}}, TypeError, "list of dicts"),
    ({"data": {"R": 5}}, TypeError, "lists of dicts"),
    ({"data": {"R": [("A", 1)]}}, TypeError, "record 0 is a tuple"),
    ({"data": {"R": [{1: "x"}]}}, TypeError, "field names must be str"),
    ({"data": [{"A": 1}]}, TypeError, "data must be a dict"),
    ({"params": [("A", "1")]}, TypeError, "params must be a dict"),
    ({"params": {1: "x"}}, TypeError, "the keys of params must be a str"),
    ({"datasets": {"D": 5}}, TypeError, 'datasets["D"] must be a str'),
    ({"options": {"header_footer": 1}}, TypeError, "option header_footer must be a bool"),
    ({"options": {"headerfooter": True}}, ValueError, 'unknown option "headerfooter"'),
    ({"options": {"marks": ("<",)}}, ValueError, "(prefix, postfix)"),
    ({"options": {"html": "A"}}, TypeError, "option html must be a list of names"),
    ({"options": {"link": ["L.A"]}}, TypeError, "option link"),
    ({"datasets": {"D": "csv:/etc/hostname\0.csv"}}, ValueError, "NUL"),
    ({"options": {"db": "sqlite:x.db\0.txt"}}, ValueError, "NUL"),
], ids=lambda v: None if isinstance(v, (dict, type)) else v)
def test_arguments_of_the_wrong_shape(engine, template, kwargs, error, words):
    with pytest.raises(error, match=None) as raised:
        engine.render(template(["<#A>"]), **kwargs)
    assert words in str(raised.value)
    assert not isinstance(raised.value, kestrane.Error)


@pytest.mark.parametrize("make, kwargs, error, words", [
    (lambda t, tmp: tmp / "missing.docx", {}, kestrane.TemplateError, "missing.docx not found"),
    (lambda t, tmp: (tmp / "junk.docx").write_bytes(b"not a zip") and tmp / "junk.docx", {},
     kestrane.TemplateError, "junk.docx"),
    (lambda t, tmp: t(["<#A>"]), {"datasets": {"D": "sqlite:/nonexistent/x.db#SELECT 1"}},
     kestrane.DataError, "x.db"),
    (lambda t, tmp: t(["<#A>"]), {"datasets": {"D": "nosuchkind:abc"}}, kestrane.DataError, "nosuchkind"),
    (lambda t, tmp: t(["<#A>"]), {"data": {"D": []}, "master": {"D": "NOBODY"}}, kestrane.DataError, "NOBODY"),
    (lambda t, tmp: t(["<#A>"]), {"data": {"D": [], "d": []}}, kestrane.DataError, "named twice"),
    (lambda t, tmp: t(["<#A>"]), {"options": {"steps": "nosuchstep"}}, kestrane.TemplateError, "nosuchstep"),
    (lambda t, tmp: t(["<#A>"]), {"options": {"link": {"L.A": "M.URL"}}}, kestrane.TemplateError,
     "not of the same dataset"),
    (lambda t, tmp: t(["<#A>"]), {"options": {"merge_equal": ["GRP"]}}, kestrane.TemplateError, "not DS.FIELD"),
], ids=["missing template", "not a docx", "database not there", "unknown source", "unknown master",
        "a name twice", "unknown step", "link across datasets", "merge_equal of no dataset"])
def test_render_errors_by_kind(engine, template, tmp_path, make, kwargs, error, words):
    with pytest.raises(error) as raised:
        engine.render(make(template, tmp_path), **kwargs)
    assert words in str(raised.value)
    assert raised.value.record is None


def test_a_nul_cuts_no_path_short(engine, template, tmp_path):
    doc = engine.render(template(["x"]))
    with pytest.raises(ValueError, match="NUL"):
        doc.save(str(tmp_path / "o.docx") + "\0.txt")
    assert not (tmp_path / "o.docx").exists()
    with pytest.raises(ValueError, match="NUL"):
        engine.render(str(template(["x"])) + "\0.docx")


def test_a_lone_surrogate_in_a_value_is_a_data_error(engine, template):
    for kwargs in ({"params": {"A": "a\ud800b"}}, {"tags": {"A": "\udfff"}}):
        with pytest.raises(kestrane.DataError, match="lone surrogate"):
            engine.render(template(["<#A>"]), **kwargs)


def test_output_errors(engine, template, tmp_path):
    doc = engine.render(template(["x"]))
    with pytest.raises(kestrane.OutputError, match="no output format"):
        doc.bytes("xyz")
    with pytest.raises(kestrane.OutputError, match="no output format"):
        doc.save(tmp_path / "report.xyz")
    with pytest.raises(kestrane.OutputError):
        doc.save(tmp_path / "no" / "such" / "folder" / "r.docx")
    with pytest.raises(kestrane.OutputError):
        kestrane.render(template(["x"]), tmp_path / "report.unknown")
