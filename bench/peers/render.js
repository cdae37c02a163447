// Renders DIR/custom-10000.docx ({name} tags) with the values of DIR/values.json through
// docxtemplater, as a report of the same template and values, and prints the best time of ten
// runs in milliseconds, from reading the template to writing the report.
"use strict";
const fs = require("fs");
const path = require("path");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const dir = process.argv[2];
const values = JSON.parse(fs.readFileSync(path.join(dir, "values.json"), "utf8"));
const runs = 10;
let best = Infinity;
for (let r = 0; r < runs; r++) {
  const t0 = process.hrtime.bigint();
  const zip = new PizZip(fs.readFileSync(path.join(dir, "custom-10000.docx")));
  const doc = new Docxtemplater(zip, { paragraphLoop: true, linebreaks: true });
  doc.render(values);
  const out = doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" });
  fs.writeFileSync(path.join(dir, "docxtemplater-report.docx"), out);
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  best = Math.min(best, ms);
}
console.log(best.toFixed(1));
