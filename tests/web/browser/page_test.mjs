// The page in headless Chromium, driven over the DevTools protocol on a pipe:
// fill the form of items for a FIM and a Section GG assessment by keyboard and
// check the live CMG, tier and tier flag against `tovrel group`; paste a
// record and a broken XML document; copy the assessment as a record, an XML
// document and items and group each copy; show a failed check by its field;
// run axe-core; check the layout at phone width.
//
// usage: node page_test.mjs TOVREL_BINARY EXAMPLES_DIR ARTIFACTS_DIR
// Screenshots of each state go to ARTIFACTS_DIR. AXE_CORE_JS names axe.min.js
// (npm's axe-core); without it the accessibility check is reported skipped.
// Nothing but 127.0.0.1 is reached: Chromium's resolver maps every other host
// to nowhere.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [tovrel, examplesDir, artifactsDir] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
let passed = 0;
let failed = 0;
const children = [];

function check(ok, what) {
  if (ok) {
    passed++;
    console.log("ok: " + what);
  } else {
    failed++;
    console.log("FAILED: " + what);
  }
}

function cleanUp() {
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}

const overall = setTimeout(() => {
  console.log("FAILED: the browser test took longer than 140 s");
  cleanUp();
  process.exit(1);
}, 140000);

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(tovrel, ["serve", "--listen", "127.0.0.1:0", "--threads", "2"], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    children.push(server);
    let log = "";
    server.stderr.on("data", (chunk) => {
      log += chunk;
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (match && !server.port) {
        server.port = Number(match[1]);
        resolve(server);
      }
    });
    server.log = () => log;
    server.on("exit", (code) => {
      if (!server.port) reject(new Error("tovrel serve exited with " + code + ": " + log));
    });
  });
}

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by NUL.
class DevTools {
  constructor(browser) {
    this.toBrowser = browser.stdio[3];
    this.nextId = 0;
    this.pending = new Map();
    this.waiters = [];
    let buffer = "";
    browser.stdio[4].on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      let end;
      while ((end = buffer.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.dispatch(message);
      }
    });
  }
  dispatch(message) {
    if (message.id !== undefined && this.pending.has(message.id)) {
      const { resolve, reject, method } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(method + ": " + message.error.message));
      else resolve(message.result);
      return;
    }
    this.waiters = this.waiters.filter((w) => {
      if (w.method !== message.method || w.sessionId !== message.sessionId) return true;
      w.resolve(message.params);
      return false;
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = ++this.nextId;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.toBrowser.write(JSON.stringify(message) + "\0");
    });
  }
  event(method, sessionId) {
    return new Promise((resolve) => this.waiters.push({ method, sessionId, resolve }));
  }
}

class Page {
  constructor(devtools, sessionId) {
    this.devtools = devtools;
    this.sessionId = sessionId;
  }
  send(method, params) {
    return this.devtools.send(method, params, this.sessionId);
  }
  async evaluate(expression) {
    const answer = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (answer.exceptionDetails) throw new Error("in page: " + JSON.stringify(answer.exceptionDetails).slice(0, 300));
    return answer.result.value;
  }
  async open(url) {
    const loaded = this.devtools.event("Page.loadEventFired", this.sessionId);
    await this.send("Page.navigate", { url });
    await loaded;
  }
  // A real mouse click in the middle of the element.
  async click(selector) {
    const at = await this.evaluate(`(() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return null;
      e.scrollIntoView({ block: "center" });
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    })()`);
    if (!at) throw new Error("nothing to click at " + selector);
    for (const type of ["mouseMoved", "mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", { type, x: at.x, y: at.y, button: "left", clickCount: 1 });
    }
  }
  async waitFor(expression, what, ms = 10000) {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      if (await this.evaluate(expression)) return true;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("timed out waiting for " + what);
  }
  text(selector) {
    return this.evaluate(`document.querySelector(${JSON.stringify(selector)}).textContent`);
  }
  // With TOVREL_DOCS_DIR set, a shot given a docs name is saved there too
  // (scripts that refresh the README's pictures set it).
  async screenshot(name, whole = true, docsName = null) {
    const shot = await this.send("Page.captureScreenshot", { format: "png", captureBeyondViewport: whole });
    fs.writeFileSync(path.join(artifactsDir, name), Buffer.from(shot.data, "base64"));
    if (docsName && process.env.TOVREL_DOCS_DIR) {
      fs.writeFileSync(path.join(process.env.TOVREL_DOCS_DIR, docsName), Buffer.from(shot.data, "base64"));
    }
  }
}

// What `tovrel group` gives for one file.
function expectedRow(file, xml) {
  const args = ["group", "--format", "jsonl"].concat(xml ? ["--xml"] : [], [file]);
  return JSON.parse(execFileSync(tovrel, args, { stdio: ["ignore", "pipe", "ignore"] }).toString().split("\n")[0]);
}

// The items of an example XML document, in document order.
function exampleItems(file) {
  const text = fs.readFileSync(file, "utf8").replace(/<!--[\s\S]*?-->/g, "");
  const items = [];
  for (const m of text.matchAll(/<([A-Z0-9_]+)>([^<]*)<\/\1>/g)) {
    items.push([m[1], m[2].replace(/&#32;/g, " ")]);
  }
  return items;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Types into a text field as a person does: click, select what is there, type.
async function typeInto(page, selector, text) {
  await page.click(selector);
  await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).select()`);
  await page.send("Input.insertText", { text });
}

async function pressKey(page, key, code, keyCode) {
  const k = { key, code, windowsVirtualKeyCode: keyCode };
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", ...k });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", ...k });
}

// Fills the form from a list of items the way a coder would: text fields
// typed, the impairment group without its two leading blanks, codes added
// one by one with Enter, ratings chosen in their lists.
async function fillForm(page, items) {
  await page.click("#clear");
  await page.waitFor("document.getElementById('item-R40') !== null", "the form");
  const order = ["R40", ...items.map(([n]) => n).filter((n) => n !== "R40")];
  for (const name of order) {
    const value = items.find(([n]) => n === name)[1];
    if (/^R24[A-Y]$/.test(name)) {
      await typeInto(page, "#code-input", value.replace(/\^+$/, ""));
      await pressKey(page, "Enter", "Enter", 13);
      await page.waitFor(`document.querySelector('#code-list [data-item="${name}"]') !== null`, "code " + name);
    } else if (name === "R21A") {
      await typeInto(page, "#item-R21A", value.trim());
    } else if (await page.evaluate(`document.getElementById('item-${name}').tagName === 'SELECT'`)) {
      await page.evaluate(`(() => { const s = document.getElementById('item-${name}'); s.focus();
        s.value = ${JSON.stringify(value)}; s.dispatchEvent(new Event('change', { bubbles: true })); })()`);
    } else {
      await typeInto(page, `#item-${name}`, value);
    }
  }
}

async function waitForResult(page, cmg, what) {
  await page.waitFor(`document.getElementById('cmg').textContent === ${JSON.stringify(cmg)}`, what);
  // Let the debounced request settle.
  await sleep(400);
}

async function main() {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const server = await startServer();
  const base = `http://127.0.0.1:${server.port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tovrel-chromium-"));
  const browser = spawn(chromium, [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--disable-extensions", "--disable-dev-shm-usage", "--hide-scrollbars", "--mute-audio",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank",
  ], { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  children.push(browser);
  const browserExited = new Promise((resolve) => browser.on("exit", resolve));
  const devtools = new DevTools(browser);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "tovrel-page-"));
  try {
    const { targetId } = await devtools.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await devtools.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(devtools, sessionId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });
    await devtools.send("Browser.grantPermissions", {
      origin: base.replace(/\/$/, ""), permissions: ["clipboardReadWrite", "clipboardSanitizedWrite"],
    });
    await page.open(base);
    await page.waitFor("document.getElementById('item-R40') !== null", "the form of items");

    // A Section GG assessment typed into the form.
    const ggFile = path.join(examplesDir, "xml", "gg_4_00.xml");
    const gg = expectedRow(ggFile, true);
    await fillForm(page, exampleItems(ggFile));
    await waitForResult(page, gg.cmg, "the GG result");
    check((await page.text("#cmg")) === gg.cmg, `GG form: CMG ${gg.cmg}`);
    check((await page.text("#tier")).startsWith(gg.cmg[0]), `GG form: tier ${gg.cmg[0]}`);
    check((await page.text("#motor")) === gg.motor_score.trim(), "GG form: motor score " + gg.motor_score);
    check((await page.evaluate("document.getElementById('tier-flag').hidden")) === (gg.tier_certain !== false),
          "GG form: the tier flag stands exactly when the tier is uncertain");
    check(await page.evaluate("document.getElementById('section-gg_motor') !== null && document.getElementById('section-fim_motor') === null"),
          "GG form: the discharge date shows the GG items, not the FIM items");
    check((await page.evaluate("document.querySelector('#code-list [data-item=R24B] code').textContent")) === "J38.01^^",
          "an ICD-10 code typed as J38.01 is filled to J38.01^^");
    const trace = await page.text("#trace");
    check(/GG0130A1 eating: "04" supervision or touching assistance, counts 4/.test(trace),
          "the trace names each item, its rating and what it counts");
    check(/motor score 18\.0 to 41\.4/.test(trace) && !/tenths/.test(trace), "the partition row's bands are in points");
    check(/Tier B \(tier 1\): R24B "J38\.01\^\^" qualifies/.test(trace), "the qualifying code is named");
    await page.screenshot("page-gg.png");
    await page.evaluate("window.scrollTo(0, 0)");
    await page.screenshot("page-gg-top.png", false, "web-page.png");

    // Copies: each groups as the form does.
    for (const to of ["record", "xml", "items"]) {
      await page.evaluate("navigator.clipboard.writeText('').then(() => { document.getElementById('copied').textContent = ''; })");
      await page.click(`button.copy[data-to="${to}"]`);
      await page.waitFor("document.getElementById('copied').textContent.startsWith('Copied')", "the copy as " + to);
      const copied = await page.evaluate("navigator.clipboard.readText()");
      let row = null;
      if (to === "items") {
        const file = path.join(tmp, "items.jsonl");
        fs.writeFileSync(file, JSON.stringify(JSON.parse(copied)) + "\n");
        row = JSON.parse(execFileSync(tovrel, ["group", "--items", "--format", "jsonl", file], { stdio: ["ignore", "pipe", "ignore"] }).toString());
      } else {
        const file = path.join(tmp, "copy." + (to === "xml" ? "xml" : "txt"));
        fs.writeFileSync(file, copied);
        row = expectedRow(file, to === "xml");
      }
      check(row.cmg === gg.cmg && row.motor_score === gg.motor_score, `the copy as ${to} groups as the form: ${row.cmg}`);
    }

    // A FIM assessment: the FIM items appear for its discharge date.
    const fimFile = path.join(examplesDir, "xml", "fim_2_60.xml");
    const fim = expectedRow(fimFile, true);
    await fillForm(page, exampleItems(fimFile));
    await waitForResult(page, fim.cmg, "the FIM result");
    check((await page.text("#cmg")) === fim.cmg, `FIM form: CMG ${fim.cmg}`);
    check((await page.text("#tier")).startsWith(fim.cmg[0]), `FIM form: tier ${fim.cmg[0]}`);
    check((await page.text("#cog")) === String(fim.cog_score), "FIM form: cognitive score " + fim.cog_score);
    check((await page.evaluate("document.getElementById('tier-flag').hidden")) === (fim.tier_certain !== false),
          "FIM form: the tier flag stands exactly when the tier is uncertain");
    check(await page.evaluate("document.getElementById('section-fim_motor') !== null && document.getElementById('section-gg_motor') === null"),
          "FIM form: the discharge date shows the FIM items, not the GG items");
    check((await page.evaluate("document.querySelector('#code-list [data-item=R24A] code').textContent")) === "401.9",
          "an ICD-9 code stays as typed");
    check(/weighted \u00d70\.6/.test(await page.text("#trace")), "FIM motor items show their weights");
    await page.evaluate("window.scrollTo(0, 0)");
    await page.screenshot("page-fim.png", false, "web-page-fim.png");

    // A record pasted fills the form; the impairment group shows without its lead.
    const recordFile = path.join(examplesDir, "xml", "fim_3_10.txt");
    const fim310 = expectedRow(recordFile, false);
    await page.click("#paste-box summary");
    await typeInto(page, "#paste", fs.readFileSync(recordFile, "utf8").split("\n")[0]);
    await page.click("#fill");
    await waitForResult(page, fim310.cmg, "the pasted record's result");
    check((await page.text("#cmg")) === fim310.cmg, "a pasted record fills the form: " + fim310.cmg);
    const impairment = await page.evaluate("document.getElementById('item-R21A').value");
    check(/^\d\d\.\d/.test(impairment), "the impairment group is shown without its two leading characters: " + impairment);

    // A broken document: the parser's message, with no empty file name.
    check(!(await page.evaluate("document.getElementById('paste-box').open")), "a paste that filled the form folds away");
    await page.click("#paste-box summary");
    await typeInto(page, "#paste", "<ASSESSMENT><R40>20211105</R4>");
    await page.click("#fill");
    await page.waitFor("document.getElementById('paste-note').textContent.includes('could not be read')", "the refusal");
    const refusal = await page.text("#paste-note");
    check(/could not be read: Error reading end tag\.$/.test(refusal) && !refusal.includes("Error in :"),
          "a broken document is refused with the parser's message: " + refusal);
    check((await page.text("#cmg")) === fim310.cmg, "a refused paste leaves the form as it was");
    await page.screenshot("page-refused.png");

    // A failed check stands in the headline and by its field.
    await page.click('button[data-example="fails_impairment"]');
    await page.waitFor("!document.getElementById('failure').hidden", "the failure");
    const failure = await page.text("#failure");
    check(/Impairment group .* is in no row of the impairment table: not grouped \(status 9\)/.test(failure),
          "the failed check is said in a sentence: " + failure);
    check((await page.text("#cmg")) === "–", "no CMG is shown for a failed check");
    check((await page.evaluate("document.querySelector('[data-item=R21A] .field-note.failed') !== null")),
          "the failure stands by the impairment group's field");
    await page.evaluate("window.scrollTo(0, 0)");
    await page.screenshot("page-failed.png", false, "web-page-failed-check.png");

    // Accessibility: no serious or critical findings, in each state above.
    const axe = process.env.AXE_CORE_JS;
    if (axe && fs.existsSync(axe)) {
      await page.evaluate(fs.readFileSync(axe, "utf8") + "; true");
      for (const example of ["gg_4_00_xml", "fails_impairment"]) {
        await page.click(`button[data-example="${example}"]`);
        await sleep(600);
        const found = await page.evaluate(`axe.run(document, { resultTypes: ["violations"] }).then((r) =>
          r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
            .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")))`);
        check(found.length === 0, `axe-core finds nothing serious with ${example}` + (found.length ? ": " + found.join("; ") : ""));
      }
    } else {
      console.log("skipped: axe-core check (set AXE_CORE_JS to axe.min.js from npm's axe-core)");
    }

    // Phone width: the result above the fold, nothing cut off on the right.
    await page.click('button[data-example="gg_4_00_xml"]');
    await waitForResult(page, gg.cmg, "the GG example");
    await page.send("Emulation.setDeviceMetricsOverride", { width: 390, height: 844, deviceScaleFactor: 2, mobile: true });
    await sleep(300);
    await page.evaluate("window.scrollTo(0, 0)");
    const cmgBottom = await page.evaluate("document.getElementById('cmg').getBoundingClientRect().bottom");
    check(cmgBottom > 0 && cmgBottom < 844 / 2, "at 390 px the CMG is in the top half of the first screen: " + cmgBottom);
    check(await page.evaluate("document.documentElement.scrollWidth <= 390"), "at 390 px nothing runs off the side");
    const cut = await page.evaluate(`[...document.querySelectorAll('#trace .line, .field, legend')]
      .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.getBoundingClientRect().right > 390).length`);
    check(cut === 0, "at 390 px the trace wraps instead of being cut: " + cut + " lines too wide");
    await page.screenshot("page-phone.png", false, "web-page-phone.png");
    await page.evaluate("document.getElementById('trace-panel').scrollIntoView()");
    await page.evaluate("window.scrollBy(0, -120)");
    await page.screenshot("page-phone-trace.png", false, "web-page-phone-trace.png");
    // The tier flag at phone width: the FIM example's uncertain tier.
    await page.click('button[data-example="fim_2_60_record"]');
    await waitForResult(page, fim.cmg, "the FIM record example");
    await page.evaluate("window.scrollTo(0, 0)");
    check(!(await page.evaluate("document.getElementById('tier-flag').hidden")) === (fim.tier_certain === false),
          "at 390 px the tier flag stands exactly when the tier is uncertain");
    check(await page.evaluate("document.documentElement.scrollWidth <= 390"), "at 390 px the tier flag fits");
    await page.screenshot("page-phone-flag.png", false);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
    // Let the browser close its profile, then make sure it is gone.
    devtools.send("Browser.close").catch(() => {});
    const killer = setTimeout(() => browser.kill("SIGKILL"), 5000);
    await browserExited;
    clearTimeout(killer);
    server.kill("SIGTERM");
    const code = await new Promise((resolve) => {
      if (server.exitCode !== null) resolve(server.exitCode);
      else server.on("exit", (c) => resolve(c));
    });
    check(code === 0, "tovrel serve stops cleanly");
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      console.log("note: profile left at " + profile + ": " + error.message);
    }
  }
}

main()
  .catch((error) => {
    failed++;
    console.log("FAILED: " + error.message);
  })
  .finally(() => {
    clearTimeout(overall);
    cleanUp();
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
  });
