// The grouper page: sends the assessment to the API and shows what comes back.
"use strict";

// What each failed check is about, by the status the grouper returns.
const CHECKS = {
  1: ["ASMT_SYS_CD", "the system code is not IRF-PAI"],
  2: ["TRANS_TYPE_CD", "the transaction type is 3"],
  3: ["R40", "the discharge date is missing or before 2010-07-01"],
  5: ["R6", "the birth date is incomplete and falls in the admission year (R12)"],
  6: ["R12", "the admission date is before the birth date (R6)"],
  7: ["R6", "the age at admission (R12) is above 140"],
  9: ["R21A", "the impairment group is not one the grouper knows"],
};
const TIERS = { A: "no comorbidity tier", B: "tier 1", C: "tier 2", D: "tier 3" };

const $ = (id) => document.getElementById(id);
let lastResult = null;

function chosenForm(text) {
  const chosen = document.querySelector('input[name="form"]:checked').value;
  if (chosen !== "auto") return chosen;
  return text.trimStart().startsWith("<") ? "xml" : "record";
}

function showDetected() {
  const text = $("input").value;
  $("detected").textContent = text.trim() === "" ? "" : "Read as " + (chosenForm(text) === "xml" ? "an XML document" : "a record");
}

function loadExample(example) {
  $("input").value = example.text;
  document.querySelector('input[name="form"][value="auto"]').checked = true;
  showDetected();
  const input = $("input");
  input.focus();
  input.setSelectionRange(0, 0);
  input.scrollTop = 0;
  input.scrollLeft = 0;
}

function requestBody() {
  let text = $("input").value;
  const form = chosenForm(text);
  let note = "";
  if (form === "record") {
    text = text.replace(/[\r\n]+$/, "");
    const end = text.search(/\r?\n/);
    if (end >= 0) {
      text = text.slice(0, end);
      note = "Only the first line was grouped.";
    }
    return [{ record: text }, note];
  }
  return [{ xml: text }, note];
}

async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  let data = null;
  try { data = await response.json(); } catch (e) { data = null; }
  return { status: response.status, data };
}

function setText(id, value) {
  $(id).textContent = value === null || value === undefined ? "–" : String(value);
}

function showResult(result, note) {
  lastResult = result;
  $("result-panel").hidden = false;
  const failure = $("failure");
  const grouped = result.status === 0;
  const cmg = grouped && result.cmg ? result.cmg : "";
  setText("cmg", grouped && cmg.trim() !== "" ? cmg : "–");
  const letter = grouped ? cmg.charAt(0) : "";
  setText("tier", letter ? letter + (TIERS[letter] ? " (" + TIERS[letter] + ")" : "") : "–");
  setText("motor", result.motor_score !== null ? String(result.motor_score).trim() : null);
  setText("cog", result.cog_score);
  setText("age", result.age);
  setText("grouper-version", result.grouper_version !== null ? String(result.grouper_version).trim() || "none" : null);
  setText("program-version", result.program_version);
  if (grouped) {
    setText("status", "0, grouped" + (note ? ". " + note : ""));
    failure.hidden = true;
    failure.textContent = "";
    return;
  }
  let message;
  if (result.status === 99) {
    message = "The XML document could not be read: " + (result.message || "unknown reason");
  } else if (CHECKS[result.status]) {
    const [field, why] = CHECKS[result.status];
    message = "Failed check (status " + result.status + ") on " + field + ": " + why + ".";
  } else {
    message = "Not grouped: status " + result.status + ".";
  }
  setText("status", result.status + ", not grouped");
  failure.textContent = message;
  failure.hidden = false;
}

function cell(row, text, tag) {
  const td = document.createElement(tag || "td");
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function valueText(value) {
  if (value === null || value === undefined) return "–";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

function stepFailed(step) {
  return step.passed === false;
}

function keyValueTable(caption, object) {
  const wrap = document.createElement("div");
  wrap.className = "table-wrap";
  const table = document.createElement("table");
  const cap = document.createElement("caption");
  cap.textContent = caption;
  table.appendChild(cap);
  const body = document.createElement("tbody");
  for (const [key, value] of Object.entries(object)) {
    const row = document.createElement("tr");
    cell(row, key, "th");
    cell(row, valueText(value));
    body.appendChild(row);
  }
  table.appendChild(body);
  wrap.appendChild(table);
  return wrap;
}

// The explain object: every step is one row with its values; the partition
// row and the tier that qualified follow as tables of their own.
function showTrace(trace) {
  const box = $("trace");
  box.replaceChildren();
  $("trace-panel").hidden = false;
  const steps = Array.isArray(trace.steps) ? trace.steps : [];
  const wrap = document.createElement("div");
  wrap.className = "table-wrap";
  const table = document.createElement("table");
  table.id = "trace-steps";
  const cap = document.createElement("caption");
  cap.textContent = "Steps";
  table.appendChild(cap);
  const head = document.createElement("thead");
  const headRow = document.createElement("tr");
  cell(headRow, "Step", "th");
  cell(headRow, "Values", "th");
  head.appendChild(headRow);
  table.appendChild(head);
  const body = document.createElement("tbody");
  for (const step of steps) {
    const row = document.createElement("tr");
    if (stepFailed(step)) row.className = "failed";
    cell(row, valueText(step.step) + (typeof step.check === "string" ? " " + step.check : ""));
    const values = cell(row, "");
    for (const [key, value] of Object.entries(step)) {
      if (key === "step") continue;
      const line = document.createElement("span");
      line.className = "value";
      const name = document.createElement("strong");
      name.textContent = key + ": ";
      const code = document.createElement("code");
      code.textContent = valueText(value);
      line.append(name, code);
      values.appendChild(line);
    }
    body.appendChild(row);
  }
  table.appendChild(body);
  wrap.appendChild(table);
  box.appendChild(wrap);
  box.appendChild(trace.cmg_row ? keyValueTable("Partition row", trace.cmg_row)
                                : Object.assign(document.createElement("p"), { textContent: "No partition row was used." }));
  box.appendChild(trace.tier ? keyValueTable("Qualifying tier code", trace.tier)
                             : Object.assign(document.createElement("p"), { textContent: "No comorbidity code gave a tier." }));
}

async function run() {
  const error = $("request-error");
  error.hidden = true;
  $("copied").textContent = "";
  if ($("input").value.trim() === "") {
    error.textContent = "Paste a record or an XML document first, or load an example.";
    error.hidden = false;
    return;
  }
  const [body, note] = requestBody();
  $("run").disabled = true;
  try {
    // The explain answer carries the result along with the steps.
    const answer = await post("/v1/explain", body);
    if (answer.status !== 200 || !answer.data || !answer.data.result) {
      const why = answer.data && answer.data.error ? answer.data.error : "HTTP " + answer.status;
      error.textContent = "The server refused the request: " + why;
      error.hidden = false;
      return;
    }
    showResult(answer.data.result, note);
    showTrace(answer.data);
  } catch (e) {
    error.textContent = "The server could not be reached: " + e.message;
    error.hidden = false;
  } finally {
    $("run").disabled = false;
  }
}

async function copyResult() {
  if (!lastResult) return;
  const text = JSON.stringify(lastResult, null, 2);
  try {
    await navigator.clipboard.writeText(text);
    $("copied").textContent = "Copied.";
  } catch (e) {
    const area = document.createElement("textarea");
    area.value = text;
    document.body.appendChild(area);
    area.select();
    const done = document.execCommand && document.execCommand("copy");
    area.remove();
    $("copied").textContent = done ? "Copied." : "Copying was refused by the browser.";
  }
}

function init() {
  let examples = [];
  try { examples = JSON.parse($("examples").textContent); } catch (e) { examples = []; }
  const holder = $("example-buttons");
  for (const example of examples) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "example";
    button.dataset.example = example.id;
    button.textContent = example.label;
    button.addEventListener("click", () => loadExample(example));
    holder.appendChild(button);
  }
  $("run").addEventListener("click", run);
  $("copy").addEventListener("click", copyResult);
  $("input").addEventListener("input", showDetected);
  $("input").addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      run();
    }
  });
  for (const radio of document.querySelectorAll('input[name="form"]')) radio.addEventListener("change", showDetected);
}

document.addEventListener("DOMContentLoaded", init);
