// The grouper page: a form of items, described by GET /v1/items, grouped and
// explained live through POST /v1/explain?format=readable. Records and XML
// documents are turned into items, and back, by POST /v1/convert; the page
// itself knows no record layout.
"use strict";

const $ = (id) => document.getElementById(id);
const TIERS = { A: "no comorbidity tier", B: "tier 1", C: "tier 2", D: "tier 3" };
const DEBOUNCE_MS = 250;

const state = {
  catalog: null,
  byName: new Map(),  // item name -> its description
  values: new Map(),  // item name -> value as the grouper reads it
  lead: "",           // the characters before the impairment group, as loaded
  sequence: 0,        // answers to older requests are dropped
  timer: 0,
};

async function call(path, body, raw) {
  const response = await fetch(path, {
    method: body === undefined ? "GET" : "POST",
    headers: body === undefined ? {} : { "Content-Type": raw ? "text/plain" : "application/json" },
    body: body === undefined ? undefined : raw ? body : JSON.stringify(body),
  });
  let data = null;
  try { data = await response.json(); } catch (e) { data = null; }
  return { status: response.status, data };
}

function showRequestError(text) {
  const box = $("request-error");
  box.textContent = text || "";
  box.hidden = !text;
}

// ---- the items, in catalogue order ---------------------------------------------

function itemsObject() {
  const out = {};
  for (const item of state.catalog.items) {
    const value = state.values.get(item.name);
    if (value !== undefined && value !== "") out[item.name] = value;
  }
  return out;
}

function clearNotes() {
  $("copied").textContent = "";
  $("paste-note").textContent = "";
  showRequestError("");
}

function setItems(items) {
  state.values = new Map();
  for (const [name, value] of Object.entries(items)) {
    if (state.byName.has(name)) state.values.set(name, String(value));
  }
  const impairment = impairmentItem();
  const value = impairment ? state.values.get(impairment.name) || "" : "";
  // Keep what stands before the group as it was, so nothing is lost.
  state.lead = impairment ? (value.length >= impairment.lead.length ? value.slice(0, impairment.lead.length) : impairment.lead) : "";
  render();
  schedule(0);
}

function impairmentItem() {
  return state.catalog.items.find((item) => item.kind === "impairment");
}

// The grouper version the discharge date selects, from the served ranges.
function versionOf(dateText) {
  if (!/^\d{8}$/.test(dateText || "")) return null;
  const date = Number(dateText);
  return state.catalog.versions.find((v) => date >= v.from && (v.to === null || date <= v.to)) || null;
}

function dischargeItem() {
  return state.catalog.items.find((item) => item.kind === "date" && /discharge/.test(item.meaning));
}

// ---- building the form ---------------------------------------------------------

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === "class") e.className = value;
    else e.setAttribute(key, value);
  }
  if (text !== undefined) e.textContent = text;
  return e;
}

function fieldId(name) {
  return "item-" + name;
}

function note(name, text) {
  return element("p", { class: "hint", id: fieldId(name) + "-hint" }, text);
}

function itemLabel(item) {
  const label = element("label", { for: fieldId(item.name) });
  const meaning = item.meaning.replace(/^(FIM motor|FIM cognitive|GG admission performance): /, "").replace(/, YYYYMMDD$/, "");
  label.append(element("span", { class: "item-meaning" }, meaning.charAt(0).toUpperCase() + meaning.slice(1)),
               " ", element("span", { class: "item-code" }, item.name));
  return label;
}

function textField(item, value, onChange, extra) {
  const wrap = element("div", { class: "field", "data-item": item.name });
  wrap.append(itemLabel(item));
  const input = element("input", {
    id: fieldId(item.name), type: "text", spellcheck: "false", autocomplete: "off",
    "aria-describedby": fieldId(item.name) + "-hint",
  });
  input.value = value;
  Object.entries(extra || {}).forEach(([k, v]) => input.setAttribute(k, v));
  input.addEventListener("input", () => onChange(input.value));
  wrap.append(input);
  return wrap;
}

function valueItem(item) {
  return textField(item, state.values.get(item.name) || "", (value) => {
    state.values.set(item.name, value);
    if (item.kind === "date") refreshVersion();
    schedule();
  }, item.kind === "date" ? { inputmode: "numeric", maxlength: String(item.width), placeholder: "YYYYMMDD" }
                          : { maxlength: String(item.width) });
}

function impairmentField(item) {
  const stored = state.values.get(item.name) || "";
  const typed = stored.length > state.lead.length ? stored.slice(state.lead.length) : "";
  const wrap = textField(item, typed.trimEnd(), (value) => {
    state.values.set(item.name, value.trim() === "" ? "" : state.lead + value);
    schedule();
  }, { maxlength: String(item.read_width - item.lead.length), placeholder: "01.1" });
  return wrap;
}

function ratingField(item) {
  const wrap = element("div", { class: "field rating", "data-item": item.name });
  wrap.append(itemLabel(item));
  const select = element("select", { id: fieldId(item.name), "aria-describedby": fieldId(item.name) + "-hint" });
  const value = state.values.get(item.name) || "";
  select.append(element("option", { value: "" }, "blank: not rated"));
  let known = value === "";
  for (const r of item.ratings) {
    select.append(element("option", { value: r.value }, `${r.value} ${r.meaning}`));
    if (r.value === value) known = true;
  }
  if (!known) select.append(element("option", { value }, `"${value}": no answer of the instrument`));
  select.value = value;
  const counts = element("p", { class: "hint counts", id: fieldId(item.name) + "-hint" }, countsText(item, value));
  select.addEventListener("change", () => {
    state.values.set(item.name, select.value);
    counts.textContent = countsText(item, select.value);
    schedule();
  });
  wrap.append(select, counts);
  return wrap;
}

// What the chosen answer counts for, as the catalogue says.
function countsText(item, value) {
  const r = item.ratings.find((rating) => rating.value === value);
  if (!r) return value === "" ? "Blank: counted as not rated." : "Read by its leading number.";
  const weight = r.weight_tenths !== 10 ? ` \u00d7 ${(r.weight_tenths / 10).toFixed(1)}` : "";
  return `Counts ${r.counts}${weight}.`;
}

function codesField(section) {
  const names = section.items;
  const wrap = element("div", { class: "codes", "data-item": names.join(" ") });
  const version = versionOf(state.values.get(dischargeItem().name));
  const list = element("ol", { class: "code-list", id: "code-list", "aria-label": "Comorbidity codes" });
  names.forEach((name, index) => {
    const code = state.values.get(name) || "";
    if (code.trim() === "") return;
    const li = element("li", { "data-item": name });
    li.append(element("span", { class: "item-code" }, name), " ", element("code", {}, code));
    if (version && index >= version.codes_read) li.append(" ", element("span", { class: "hint" }, "(not read by " + version.version + ")"));
    const remove = element("button", { type: "button", class: "small", "aria-label": `Remove ${name} ${code}` }, "Remove");
    remove.addEventListener("click", () => {
      // Later codes move up, so the list stays without gaps.
      const codes = names.map((n) => state.values.get(n) || "").filter((c, i) => i !== index && c.trim() !== "");
      names.forEach((n, i) => state.values.set(n, codes[i] || ""));
      render();
      schedule();
      const next = $("code-input");
      if (next) next.focus();
    });
    li.append(" ", remove);
    list.append(li);
  });
  if (list.children.length === 0) list.append(element("li", { class: "hint empty" }, "No comorbidity codes."));
  wrap.append(list);
  const row = element("div", { class: "add-code" });
  const label = element("label", { for: "code-input" }, "Add a code");
  const input = element("input", { id: "code-input", type: "text", spellcheck: "false", autocomplete: "off",
                                    "aria-describedby": "code-hint", placeholder: version && version.code_fill ? "J38.01" : "401.9" });
  const add = element("button", { type: "button", id: "code-add" }, "Add");
  const doAdd = () => {
    let code = input.value.trim().toUpperCase();
    if (code === "") return;
    const v = versionOf(state.values.get(dischargeItem().name));
    if (v && v.code_fill && code.length < v.code_width) code = code.padEnd(v.code_width, v.code_fill);
    let slot = -1;
    names.forEach((n, i) => { if ((state.values.get(n) || "").trim() !== "") slot = i; });
    slot += 1;
    if (slot >= names.length) slot = names.findIndex((n) => (state.values.get(n) || "").trim() === "");
    if (slot < 0) {
      $("code-hint").textContent = "All " + names.length + " code items are filled; remove one first.";
      return;
    }
    state.values.set(names[slot], code);
    render();
    schedule();
    $("code-input").focus();
  };
  add.addEventListener("click", doAdd);
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      doAdd();
    }
  });
  row.append(label, input, add);
  wrap.append(row);
  let hint = "ICD codes, one at a time, in the order of the assessment.";
  if (version) {
    hint = `Version ${version.version} reads ${version.codes} codes, the first ${version.codes_read}.`;
    if (version.code_fill) hint += ` A shorter code is filled to ${version.code_width} characters with "${version.code_fill}".`;
  }
  wrap.append(element("p", { class: "hint", id: "code-hint" }, hint));
  return wrap;
}

// Which sections show: the motor and cognitive items of the form the
// discharge date's version scores.
function sectionShown(section, version) {
  if (section.id === "fim_motor" || section.id === "fim_cognitive") return version !== null && version.form === "FIM";
  if (section.id === "gg_motor") return version !== null && version.form === "GG";
  return true;
}

function render() {
  const form = $("items-form");
  const active = document.activeElement && document.activeElement.id;
  form.replaceChildren();
  const version = versionOf(state.values.get(dischargeItem().name));
  shownForm = version ? version.version : null;
  for (const section of state.catalog.sections) {
    if (!sectionShown(section, version)) continue;
    const fieldset = element("fieldset", { id: "section-" + section.id });
    fieldset.append(element("legend", {}, section.title));
    if (section.id === "comorbidities") {
      fieldset.append(codesField(section));
    } else {
      const grid = element("div", { class: section.id.includes("motor") || section.id.includes("cognitive") ? "grid ratings" : "grid" });
      for (const name of section.items) {
        const item = state.byName.get(name);
        const field = item.kind === "rating" ? ratingField(item)
                    : item.kind === "impairment" ? impairmentField(item) : valueItem(item);
        if (item.kind !== "rating") field.append(note(name, item.kind === "impairment" ? "Type the group, as 01.1; the page adds the two characters the grouper skips."
                               : item.kind === "date" ? "YYYYMMDD" : ""));
        grid.append(field);
      }
      fieldset.append(grid);
    }
    form.append(fieldset);
  }
  if (version === null) {
    form.append(element("p", { class: "hint", id: "version-note" },
      "Enter a discharge date (YYYYMMDD) to show the motor and cognitive items of the version it selects."));
  } else {
    const range = version.to === null ? `from ${version.from}` : `${version.from} to ${version.to}`;
    form.querySelector("#section-dates").append(element("p", { class: "hint", id: "version-note" },
      `Discharge date selects version ${version.version} (${range}): ${version.form === "GG" ? "Section GG" : "FIM"} items, ${version.codes} codes.`));
  }
  if (active && $(active)) $(active).focus();
}

let shownForm = null;
function refreshVersion() {
  const version = versionOf(state.values.get(dischargeItem().name));
  const key = version ? version.version : null;
  if (key !== shownForm) {
    shownForm = key;
    const input = $(fieldId(dischargeItem().name));
    const caret = input ? input.selectionStart : null;
    render();
    const again = $(fieldId(dischargeItem().name));
    if (again && caret !== null) {
      again.focus();
      again.setSelectionRange(caret, caret);
    }
  }
}

// ---- the live result -------------------------------------------------------------

function schedule(delay) {
  clearTimeout(state.timer);
  state.timer = setTimeout(run, delay === undefined ? DEBOUNCE_MS : delay);
}

function setText(id, value) {
  $(id).textContent = value === null || value === undefined || value === "" ? "–" : String(value);
}

function showResult(result) {
  const grouped = result.status === 0 && typeof result.cmg === "string" && result.cmg.trim() !== "";
  setText("cmg", grouped ? result.cmg : null);
  const letter = grouped ? result.cmg.charAt(0) : "";
  const tier = $("tier");
  tier.replaceChildren(letter || "–");
  if (letter && TIERS[letter]) tier.append(" ", element("small", {}, TIERS[letter]));
  // Scores of an assessment that was not grouped are the outputs' first
  // values, not scores; the GG versions have no cognitive score.
  const version = grouped ? state.catalog.versions.find((v) => v.version === String(result.grouper_version).trim()) : null;
  setText("motor", grouped ? String(result.motor_score).trim() : null);
  setText("cog", grouped && !(version && version.form === "GG") ? result.cog_score : null);
  $("cog-caption").textContent = version && version.form === "GG" ? "Cognitive (not used)" : "Cognitive";
  const flag = $("tier-flag");
  const uncertain = (result.warnings || []).find((w) => w.code === "tier_uncertain");
  if (grouped && (result.tier_certain === false || uncertain)) {
    // The reason is the server's own text.
    flag.replaceChildren(element("strong", {}, `Tier ${letter} may be D once the published list is loaded`));
    const why = uncertain ? uncertain.text.replace(/^the tier may be D once the published comorbidity tier list is loaded: /, "") : "";
    flag.append(why ? ": " + why + "." : ".");
    flag.hidden = false;
  } else {
    flag.hidden = true;
    flag.textContent = "";
  }
  let line;
  if (grouped) line = `Grouped with version ${result.grouper_version}, age ${result.age}.`;
  else if (result.status === 99) line = "Not grouped: the input could not be read.";
  else line = `Not grouped: status ${result.status}.`;
  $("status-line").textContent = line;
}

// Text with its dates kept whole on one line.
function withDates(text) {
  const span = element("span", { class: "text" });
  let at = 0;
  for (const m of text.matchAll(/\d{4}-\d{2}-\d{2}/g)) {
    span.append(text.slice(at, m.index), element("span", { class: "nowrap" }, m[0]));
    at = m.index + m[0].length;
  }
  span.append(text.slice(at));
  return span;
}

function traceLine(line) {
  const li = element("li", { class: "line " + line.state });
  const mark = { passed: "\u2713", failed: "\u2717", warning: "!", info: "\u2022" }[line.state] || "\u2022";
  li.append(element("span", { class: "mark", "aria-hidden": "true" }, mark));
  const text = withDates(line.text);
  if (line.state === "failed" || line.state === "warning") {
    text.prepend(element("span", { class: "visually-hidden" }, line.state === "failed" ? "Failed: " : "Warning: "));
  }
  li.append(text);
  return li;
}

function showTrace(answer) {
  const box = $("trace");
  box.replaceChildren();
  $("trace-panel").hidden = false;
  const failure = $("failure");
  failure.hidden = true;
  failure.textContent = "";
  const warnings = $("result-warnings");
  warnings.replaceChildren();
  for (const e of document.querySelectorAll(".field-note")) e.remove();
  for (const section of answer.sections) {
    const part = element("section", { class: "trace-section", "data-section": section.id });
    part.append(element("h3", {}, section.title));
    const list = element("ul", {});
    for (const line of section.lines) {
      list.append(traceLine(line));
      if (line.state === "failed" && section.id !== "result") {
        failure.textContent = line.text;
        failure.hidden = false;
      }
      // A warning or a failure about one item also stands by its field.
      if ((line.state === "warning" || line.state === "failed") && line.item) {
        const field = document.querySelector(`[data-item~="${line.item}"]`);
        if (field) field.append(element("p", { class: "field-note " + line.state, role: "note" }, line.text));
      }
      if (line.state === "warning" && !line.item && section.id !== "tier") warnings.append(element("li", {}, line.text));
    }
    part.append(list);
    box.append(part);
  }
  warnings.hidden = warnings.children.length === 0;
}

async function run() {
  const sequence = ++state.sequence;
  try {
    const answer = await call("/v1/explain?format=readable", { items: itemsObject() });
    if (sequence !== state.sequence) return;
    if (answer.status !== 200 || !answer.data || !answer.data.result) {
      showRequestError("The server refused the request: " + (answer.data && answer.data.error ? answer.data.error : "HTTP " + answer.status));
      return;
    }
    showRequestError("");
    showResult(answer.data.result);
    showTrace(answer.data);
  } catch (e) {
    if (sequence === state.sequence) showRequestError("The server could not be reached: " + e.message);
  }
}

// ---- other ways in and out ----------------------------------------------------------

async function fillFrom(text, from) {
  const answer = await call("/v1/convert?to=items", text, true);
  if (answer.status === 200 && answer.data && answer.data.items) {
    setItems(answer.data.items);
    return "";
  }
  const why = answer.data && answer.data.error ? answer.data.error : "HTTP " + answer.status;
  return (from || "The input") + " could not be read: " + why;
}

async function fillFromPaste() {
  const text = $("paste").value;
  clearNotes();
  const noteBox = $("paste-note");
  if (text.trim() === "") {
    noteBox.textContent = "Paste a record or an XML document first.";
    return;
  }
  // Only for the wording: the server tells the form from the text itself.
  const first = text.trimStart().charAt(0);
  const kind = first === "<" ? "The XML document" : first === "{" ? "The items" : "The record";
  const problem = await fillFrom(text, kind);
  noteBox.textContent = problem || kind + " filled the form.";
  noteBox.className = problem ? "failure-text" : "";
  if (!problem) {
    $("paste-box").open = false;
    $("copied").textContent = kind + " filled the form.";
  }
}

async function copyAs(to) {
  clearNotes();
  const answer = await call("/v1/convert?to=" + to, { items: itemsObject() });
  if (answer.status !== 200 || !answer.data) {
    $("copied").textContent = "Could not convert: " + (answer.data && answer.data.error ? answer.data.error : "HTTP " + answer.status);
    return;
  }
  const text = to === "items" ? JSON.stringify(answer.data.items, null, 2) : answer.data[to];
  const what = { record: "the record", xml: "the XML document", items: "the items JSON" }[to];
  try {
    await navigator.clipboard.writeText(text);
    $("copied").textContent = "Copied " + what + ".";
  } catch (e) {
    $("paste").value = text;
    $("paste-box").open = true;
    $("copied").textContent = "The browser refused the clipboard; " + what + " is in the paste box.";
  }
}

function newAssessment() {
  clearNotes();
  const items = {};
  for (const item of state.catalog.items) if (item.default !== undefined) items[item.name] = item.default;
  setItems(items);
}

async function init() {
  let examples = [];
  try { examples = JSON.parse($("examples").textContent); } catch (e) { examples = []; }
  const answer = await call("/v1/items").catch((e) => ({ status: 0, data: null, error: e }));
  if (answer.status !== 200 || !answer.data) {
    $("loading").textContent = "The item descriptions could not be loaded.";
    return;
  }
  state.catalog = answer.data;
  for (const item of state.catalog.items) state.byName.set(item.name, item);
  const holder = $("example-buttons");
  for (const example of examples) {
    const button = element("button", { type: "button", class: "example small", "data-example": example.id }, example.label);
    button.addEventListener("click", async () => {
      clearNotes();
      $("paste-box").open = false;
      const problem = await fillFrom(example.text, "The example");
      showRequestError(problem);
    });
    holder.append(button);
  }
  $("fill").addEventListener("click", fillFromPaste);
  for (const button of document.querySelectorAll("button.copy")) button.addEventListener("click", () => copyAs(button.dataset.to));
  $("clear").addEventListener("click", newAssessment);
  $("items-form").addEventListener("submit", (event) => event.preventDefault());
  newAssessment();
}

document.addEventListener("DOMContentLoaded", init);
