// Renders DIR/table-dt.docx with the records of JSON through docxtemplater's table-row loop and
// writes OUT: one report, as one process, for the table report comparison (table-report.sh).
// Amounts go through a money filter (two decimals, thousands separators), as Kestrane's cell
// format does.
"use strict";
const fs = require("fs");
const path = require("path");
const PizZip = require("pizzip");
const Docxtemplater = require("docxtemplater");

const [dir, json, out] = process.argv.slice(2);
const money = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const parser = (tag) => {
  const [name, filter] = tag.split("|");
  return {
    get(scope) {
      const value = name === "." ? scope : scope[name];
      return filter === "money" ? money.format(value) : value;
    },
  };
};
const data = JSON.parse(fs.readFileSync(json, "utf8"));
const zip = new PizZip(fs.readFileSync(path.join(dir, "table-dt.docx")));
const doc = new Docxtemplater(zip, { paragraphLoop: true, parser });
doc.render(data);
fs.writeFileSync(out, doc.getZip().generate({ type: "nodebuffer", compression: "DEFLATE" }));
