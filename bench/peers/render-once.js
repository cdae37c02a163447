// Renders one report with docxtemplater, as one process does: reads TEMPLATE ({name} tags), fills
// it with the values of VALUES (JSON), writes OUT. bench/peers/run.sh times the whole process.
// Usage: node render-once.js TEMPLATE VALUES OUT
"use strict";
const fs = require("fs");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const [template, valuesFile, out] = process.argv.slice(2);
const values = JSON.parse(fs.readFileSync(valuesFile, "utf8"));
const zip = new PizZip(fs.readFileSync(template));
const doc = new Docxtemplater(zip, { paragraphLoop: true, linebreaks: true });
doc.render(values);
fs.writeFileSync(out, doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" }));
