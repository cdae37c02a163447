// The demo form's behaviour: the state from /api/state, Preview and Edit through the API, the
// template chooser of "..." with uploads, and the reports shown in a frame of this page.
"use strict";

const $ = (id) => document.getElementById(id);

function showError(message) {
  $("error").textContent = message;
  $("error").hidden = !message;
}

async function call(url, options) {
  const response = await fetch(url, options);
  const body = await response.json().catch(() => ({ error: "HTTP status " + response.status }));
  if (!response.ok) throw new Error(body.error || "HTTP status " + response.status);
  return body;
}

function postJson(url, value) {
  return call(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });
}

function fillGrid(grid) {
  const head = document.createElement("tr");
  for (const name of grid.fields) {
    const th = document.createElement("th");
    th.textContent = name;
    head.appendChild(th);
  }
  $("grid").tHead.replaceChildren(head);
  const rows = grid.rows.map((record) => {
    const tr = document.createElement("tr");
    for (const value of record) {
      const td = document.createElement("td");
      td.textContent = value;
      tr.appendChild(td);
    }
    return tr;
  });
  $("grid").tBodies[0].replaceChildren(...rows);
}

function fillTemplates(templates) {
  const options = templates.map((path) => {
    const option = document.createElement("option");
    option.value = option.textContent = path;
    return option;
  });
  $("templates").replaceChildren(...options);
}

async function load() {
  const state = await call("/api/state");
  $("template").value = state.template;
  $("memo").value = state.memo;
  fillGrid(state.grid);
  fillTemplates(state.templates);
}

// The template's problems (errors and warnings with their places), listed under Preview.
async function showProblems(template, memo) {
  const list = $("problems");
  list.replaceChildren();
  try {
    const { problems } = await postJson("/api/check", { template, memo });
    for (const p of problems) {
      const item = document.createElement("li");
      item.className = p.severity;
      item.textContent = p.severity + ": " + p.message + (p.place ? " (" + p.place + ")" : "") +
        (p.text ? " — " + p.text : "");
      list.appendChild(item);
    }
  } catch (error) {
    // The preview reports what is wrong with the template itself.
  }
  list.hidden = list.childElementCount === 0;
}

async function preview() {
  showError("");
  $("preview").disabled = true;
  showProblems($("template").value, $("memo").value);
  try {
    const report = await postJson("/api/preview", { template: $("template").value, memo: $("memo").value });
    const item = document.createElement("li");
    const show = document.createElement("a");
    show.href = report.html;
    show.textContent = "Report " + report.report;
    show.addEventListener("click", (event) => {
      event.preventDefault();
      $("report").src = report.html;
    });
    const download = document.createElement("a");
    download.href = report.docx;
    download.className = "download";
    download.textContent = "Download the report (.docx)";
    item.append(show, " — ", download);
    $("report-list").appendChild(item);
    $("report").src = report.html;
    $("report").hidden = false;
  } catch (error) {
    showError(error.message);
  } finally {
    $("preview").disabled = false;
  }
}

async function edit() {
  showError("");
  try {
    const answer = await postJson("/api/edit", { template: $("template").value });
    if (!answer.opened) window.location.href = "/api/template?path=" + encodeURIComponent($("template").value);
  } catch (error) {
    showError(error.message);
  }
}

async function upload() {
  const file = $("upload").files[0];
  if (!file) return;
  const form = new FormData();
  form.append("file", file, file.name);
  try {
    const answer = await call("/api/upload", { method: "POST", body: form });
    $("template").value = answer.template;
    $("chooser").hidden = true;
    fillTemplates((await call("/api/state")).templates);
  } catch (error) {
    showError(error.message);
  }
  $("upload").value = "";
}

document.addEventListener("DOMContentLoaded", () => {
  $("preview").addEventListener("click", preview);
  $("edit").addEventListener("click", edit);
  $("choose").addEventListener("click", () => {
    $("chooser").hidden = !$("chooser").hidden;
    $("templates").value = $("template").value;
  });
  $("pick").addEventListener("click", () => {
    if ($("templates").value) $("template").value = $("templates").value;
    $("chooser").hidden = true;
  });
  $("templates").addEventListener("dblclick", () => $("pick").click());
  $("cancel").addEventListener("click", () => { $("chooser").hidden = true; });
  $("upload").addEventListener("change", upload);
  load().catch((error) => showError(error.message));
});
