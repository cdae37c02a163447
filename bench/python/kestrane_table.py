"""The table report with Kestrane: loads the JSON, renders, saves. Usage: TEMPLATE JSON OUT"""
import json
import sys

import kestrane

template, data, out = sys.argv[1:4]
with open(data) as f:
    d = json.load(f)
kestrane.render(template, out, params={"TITLE": d["title"], "CLIENT": d["client"]}, data={"ROWS": d["rows"]})
