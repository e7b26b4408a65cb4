// Reads front matters written by the note model with js-yaml and compares them with what was
// meant; the case format and the last lines are check_pyyaml.py's.
// Usage: node check_js_yaml.js <js-yaml folder> cases.json
const fs = require("fs");
const yaml = require(process.argv[2]);

function same(value, kind, want) {
  switch (kind) {
    case "text": return typeof value === "string" && value === want;
    case "list": return Array.isArray(value) && value.length === want.length && value.every((item, i) => item === want[i]);
    case "null": return value === null;
    case "number": return typeof value === "number" && value === Number(want);
    case "checkbox": return value === (want.toLowerCase() === "true");
    case "date": return value instanceof Date && value.toISOString().slice(0, 10) === want;
    case "dateTime":
      return (typeof value === "string" && value === want) ||
        (value instanceof Date && value.toISOString().slice(0, 19) === want.replace(" ", "T"));
  }
  return false;
}

// A stable text of a value, so that two readings compare whatever their key order.
function canonical(value) {
  if (value instanceof Date) return `date:${value.toISOString()}`;
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value !== null && typeof value === "object") {
    return `{${Object.keys(value).sort().map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(",")}}`;
  }
  return `${typeof value}:${String(value)}`;
}

function load(text) {
  const data = yaml.load(text);
  return data === undefined || data === null ? {} : data;
}

const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
const problems = [];
const unreadable = [];
let checked = 0;
JSON.parse(fs.readFileSync(process.argv[3], "utf8")).forEach((testCase, index) => {
  let before = null;
  if (has(testCase, "before")) {
    try {
      before = load(testCase.before);
      if (typeof before !== "object" || Array.isArray(before)) throw new Error(`not a mapping: ${JSON.stringify(before)}`);
    } catch (error) {
      unreadable.push(index);
      problems.push(`${index}: before: ${error.message}`);
      return;
    }
  }
  let data;
  try {
    data = load(testCase.yaml);
  } catch (error) {
    unreadable.push(index);
    problems.push(`${index}: ${error.message}`);
    return;
  }
  if (typeof data !== "object" || Array.isArray(data)) {
    unreadable.push(index);
    problems.push(`${index}: not a mapping`);
    return;
  }
  checked++;
  for (const expected of testCase.expect) {
    if (!has(data, expected.key)) {
      problems.push(`${index}: no key ${JSON.stringify(expected.key)}`);
    } else if (!same(data[expected.key], expected.kind, expected.value)) {
      problems.push(`${index}: ${JSON.stringify(expected.key)} reads ${JSON.stringify(data[expected.key])}, ` +
        `meant ${expected.kind} ${JSON.stringify(expected.value)}`);
    }
  }
  for (const key of testCase.absent || []) {
    if (has(data, key)) problems.push(`${index}: ${JSON.stringify(key)} is still there`);
  }
  if (before !== null) {
    const renamed = new Map(testCase.renamed || []);
    const edited = new Set([...(testCase.changed || []), ...(testCase.absent || []), ...renamed.keys(), ...renamed.values()]);
    for (const key of Object.keys(before)) {
      if (renamed.has(key)) {
        const target = renamed.get(key);
        if (!has(data, target) || canonical(data[target]) !== canonical(before[key])) {
          problems.push(`${index}: ${JSON.stringify(key)} renamed to ${JSON.stringify(target)} reads ` +
            `${JSON.stringify(data[target])}, was ${JSON.stringify(before[key])}`);
        }
      } else if (!edited.has(key) && (!has(data, key) || canonical(data[key]) !== canonical(before[key]))) {
        problems.push(`${index}: ${JSON.stringify(key)} reads ${JSON.stringify(data[key])}, was ${JSON.stringify(before[key])}`);
      }
    }
    for (const key of Object.keys(data)) {
      if (!has(before, key) && !edited.has(key)) problems.push(`${index}: ${JSON.stringify(key)} appeared`);
    }
  }
});
console.log(problems.join("\n"));
console.log(`unreadable: ${unreadable.join(" ")}`);
console.log(`checked ${checked}`);
process.exit(problems.length ? 1 : 0);
