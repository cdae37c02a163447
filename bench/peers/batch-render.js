// Renders one report per statement with docxtemplater in one node process, its best case: the
// template is read and parsed once, the statements come as JSON (no database), and each report
// is written to DIR/ID.docx. bench/batch_bench.sh times the whole process.
// Usage: node batch-render.js TEMPLATE STATEMENTS.json DIR
"use strict";
const fs = require("fs");
const path = require("path");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const [template, statementsFile, dir] = process.argv.slice(2);
const statements = JSON.parse(fs.readFileSync(statementsFile, "utf8"));
const content = fs.readFileSync(template);
fs.mkdirSync(dir, { recursive: true });
for (const s of statements) {
  const doc = new Docxtemplater(new PizZip(content), { paragraphLoop: true, linebreaks: true });
  doc.render(s);
  fs.writeFileSync(path.join(dir, s.ID + ".docx"),
                   doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" }));
}
