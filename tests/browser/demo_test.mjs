// The demo page in a real browser: Debian's chromium, headless, driven by playwright-core. Starts
// `kestrane demo` on a free port, checks the form's controls and the grid's records, edits the
// memo, presses Preview and checks the report shown in the page (the edited value, today's date,
// the table rows, the condition), its .docx download, a second report, Edit without a desktop
// (the template as a download), a template uploaded through "..." and the error text of a
// missing template. Screenshots before and after Preview are kept in KESTRANE_SCREENSHOTS.
// Run by ctest: KESTRANE_CLI names the kestrane program.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createInterface } from "node:readline";
import path from "node:path";
import assert from "node:assert/strict";
import { test, after, before } from "node:test";
import { chromium } from "playwright-core";

const cli = process.env.KESTRANE_CLI;
const shots = process.env.KESTRANE_SCREENSHOTS || path.resolve("screenshots");
const browserPath = process.env.KESTRANE_CHROMIUM || "/usr/bin/chromium";
const demoDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../demo");

let server, url, browser, page;

function today() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

before(async () => {
  assert.ok(cli, "KESTRANE_CLI names the kestrane program");
  mkdirSync(shots, { recursive: true });
  // No desktop session: reports stay in the page. The C locale gives ISO dates.
  const env = { ...process.env, LC_ALL: "C.UTF-8", LANG: "C.UTF-8" };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  server = spawn(cli, ["demo", "--port", "0"], { env, stdio: ["ignore", "pipe", "inherit"] });
  const firstLine = await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.once("exit", (code) => reject(new Error(`kestrane demo ended with ${code}`)));
    createInterface({ input: server.stdout }).once("line", resolve);
  });
  assert.match(firstLine, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  url = firstLine;
  // Root has no user namespaces for chromium's sandbox here (CI runs as root).
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  // A busy machine (CI builds beside the tests) can take long to start chromium or to answer.
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args, timeout: 120000 });
  page = await browser.newPage({ viewport: { width: 1100, height: 1400 } });
  page.setDefaultTimeout(120000);
});

after(async () => {
  await browser?.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((resolve) => server.once("exit", (code, signal) => resolve({ code, signal })));
    server.kill("SIGTERM");
    const { code } = await ended;
    assert.equal(code, 0, "kestrane demo ends cleanly on SIGTERM");
  }
});

test("the page shows the form, the grid of test.DBF and the memo", async () => {
  await page.goto(url);
  await page.locator("#grid tbody tr").nth(3).waitFor();
  assert.equal(await page.locator("h1").textContent(), "Kestrane Demo project");
  const body = await page.locator("body").innerText();
  for (const text of ["Template:", "Table1 ('DS1' dataset):", "Custom parameters:", "Edit", "Preview", "..."])
    assert.ok(body.includes(text), `the page shows ${text}`);
  assert.equal(await page.inputValue("#template"), path.join(demoDir, "test.docx"));
  assert.equal(await page.inputValue("#memo"), "s=Hello!\ncondition1=1");
  const headers = await page.locator("#grid thead th").allTextContents();
  assert.deepEqual(headers, ["ID1", "NAME", "CITY", "QTY", "PRICE", "PAID", "DUE"]);
  const names = await page.locator("#grid tbody tr td:nth-child(2)").allTextContents();
  assert.deepEqual(names, ["Ada Lovelace", "Charles Babbage", "Grace Hopper", "Alan Turing"]);
  await page.screenshot({ path: path.join(shots, "demo-before-preview.png"), fullPage: true });
});

test("Preview shows the report made with the edited memo, and its .docx", async () => {
  await page.fill("#memo", "s=Greetings from the browser\ncondition1=0");
  await page.click("#preview");
  const report = page.frameLocator("#report");
  // The frame holds an empty page until the report arrives: wait for the report itself.
  await report.locator("text=Greetings from the browser").first().waitFor();
  const text = await report.locator("body").innerText();
  for (const expected of ["Greetings from the browser", `Made on ${today()}`, "The condition is false",
                          "Alan Turing", "164.65", "Grace Hopper from New York ordered 5",
                          "Order 4: Alan Turing owes 45"])
    assert.ok(text.includes(expected), `the report shows ${expected}:\n${text}`);
  assert.ok(!text.includes("The condition is true"), "the condition drops its THEN text");
  assert.ok(!text.includes("<#"), "no tag is left");
  const logoWidth = await report.locator("img").first().evaluate((img) => img.naturalWidth);
  assert.equal(logoWidth, 160, "the logo from the pool query shows");
  const rows = await report.locator("table").first().locator("tr").count();
  assert.equal(rows, 6, "caption row, four records and the totals row");
  await page.screenshot({ path: path.join(shots, "demo-after-preview.png"), fullPage: true });

  const href = await page.locator("#report-list a.download").first().getAttribute("href");
  assert.match(href, /^\/reports\/\d+\.docx$/);
  const docx = await page.request.get(new URL(href, url).href);
  assert.equal(docx.status(), 200);
  assert.equal((await docx.body()).subarray(0, 2).toString(), "PK");
});

test("a second Preview gives a second report", async () => {
  await page.fill("#memo", "s=Second\ncondition1=1");
  await page.click("#preview");
  await page.locator("#report-list li").nth(1).waitFor();
  const reports = await page.locator("#report-list li a:not(.download)").allTextContents();
  assert.equal(new Set(reports).size, 2);
  const report = page.frameLocator("#report");
  await report.locator("text=Second").first().waitFor();
  assert.ok((await report.locator("body").innerText()).includes("The condition is true"));
});

test("Edit without a desktop offers the template as a download", async () => {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#edit")]);
  assert.equal(download.suggestedFilename(), "test.docx");
  assert.equal(await page.locator("h1").textContent(), "Kestrane Demo project", "the page stays");
});

test("a template uploaded through ... is previewed", async () => {
  await page.click("#choose");
  const offered = await page.locator("#templates option").allTextContents();
  assert.ok(offered.includes(path.join(demoDir, "test.docx")), offered.join(", "));
  await page.setInputFiles("#upload", {
    name: "uploaded.docx",
    mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    buffer: readFileSync(path.join(demoDir, "test.docx")),
  });
  await page.waitForFunction(() => document.getElementById("template").value.endsWith("/uploaded.docx"));
  assert.ok(await page.locator("#chooser").isHidden());
  await page.fill("#memo", "s=From the upload");
  await page.click("#preview");
  await page.locator("#report-list li").nth(2).waitFor();
  await page.frameLocator("#report").locator("text=From the upload").first().waitFor();
});

test("Preview lists the problems of a broken template under it", async () => {
  const dir = mkdtempSync(path.join(tmpdir(), "kestrane-broken-"));
  try {
    writeFileSync(path.join(dir, "broken.txt"), "Dear <#DS1.NAMME>, %IF 1%THENyes\n");
    execFileSync(cli, ["convert", path.join(dir, "broken.txt"), path.join(dir, "broken.docx")]);
    await page.click("#choose");
    await page.setInputFiles("#upload", {
      name: "broken.docx",
      mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      buffer: readFileSync(path.join(dir, "broken.docx")),
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await page.waitForFunction(() => document.getElementById("template").value.endsWith("/broken.docx"));
  await page.click("#preview");
  await page.locator("#problems li").nth(1).waitFor();
  const problems = await page.locator("#problems li").allTextContents();
  assert.ok(problems.some((p) => p.includes("no field NAMME") && p.includes("body, paragraph 1")), problems.join(" | "));
  assert.ok(problems.some((p) => p.includes("has no %ELSE")), problems.join(" | "));
});

test("a missing template shows the component's message", async () => {
  const missing = path.join(demoDir, "missing.docx");
  await page.fill("#template", missing);
  await page.click("#preview");
  await page.locator("#error:not([hidden])").waitFor();
  assert.equal(await page.locator("#error").textContent(), `Template ${missing} not found!`);
});
