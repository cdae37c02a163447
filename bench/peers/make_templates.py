# Writes the tag report of bench/peers/run.sh with python-docx, as a user would make it: N
# paragraphs, each holding 10 tags out of 1,000 distinct names, once with Kestrane's <#NAME> tags
# (tags-N.docx) and once with {NAME} tags (peer-N.docx); and the values of the names, as a
# parameters file for the kestrane command (values.params) and as JSON for node (values.json).
# Paragraphs are added before the body's section properties directly: python-docx's own
# add_paragraph looks for them anew each time, which takes minutes at 100,000 paragraphs.
# Usage: python3 make_templates.py DIR N
import json
import os
import sys
from xml.sax.saxutils import escape

import docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls

DISTINCT = 1000
PER_PARAGRAPH = 10


def write(path, n, opener, closer):
    d = docx.Document()
    section = d.element.body[-1]
    for i in range(n):
        names = ["NAME%d" % ((i * PER_PARAGRAPH + k) % DISTINCT) for k in range(PER_PARAGRAPH)]
        text = "Line %d: " % i + ", ".join(opener + x + closer for x in names) + "."
        section.addprevious(parse_xml("<w:p %s><w:r><w:t>%s</w:t></w:r></w:p>" % (nsdecls("w"), escape(text))))
    d.save(path)


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "tags-%d.docx" % n), n, "<#", ">")
    write(os.path.join(out, "peer-%d.docx" % n), n, "{", "}")
    values = {"NAME%d" % k: "value %d of the list" % k for k in range(DISTINCT)}
    with open(os.path.join(out, "values.params"), "w") as f:
        f.writelines("%s=%s\n" % kv for kv in values.items())
    with open(os.path.join(out, "values.json"), "w") as f:
        json.dump(values, f)


main()
