// Reads front matters written by the note model with js-yaml and compares every property with
// what the model itself reads. Usage: node check_js_yaml.js <js-yaml folder> cases.json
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

const problems = [];
JSON.parse(fs.readFileSync(process.argv[3], "utf8")).forEach((testCase, index) => {
  let data;
  try {
    data = yaml.load(testCase.yaml);
  } catch (error) {
    problems.push(`${index}: ${error.message}`);
    return;
  }
  if (data === null || typeof data !== "object" || Array.isArray(data)) {
    problems.push(`${index}: not a mapping`);
    return;
  }
  for (const expected of testCase.expect) {
    if (!Object.prototype.hasOwnProperty.call(data, expected.key)) {
      problems.push(`${index}: no key ${JSON.stringify(expected.key)}`);
    } else if (!same(data[expected.key], expected.kind, expected.value)) {
      problems.push(`${index}: ${JSON.stringify(expected.key)} reads ${JSON.stringify(data[expected.key])}, ` +
        `the model reads ${expected.kind} ${JSON.stringify(expected.value)}`);
    }
  }
});
console.log(problems.join("\n"));
process.exit(problems.length ? 1 : 0);
