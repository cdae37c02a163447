"""The table report with docxtpl: loads the JSON, renders, saves. Usage: TEMPLATE JSON OUT"""
import json
import sys

from docxtpl import DocxTemplate

template, data, out = sys.argv[1:4]
with open(data) as f:
    d = json.load(f)
t = DocxTemplate(template)
t.render(d)
t.save(out)
