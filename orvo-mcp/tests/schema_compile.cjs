// Compiles every published input schema with the JSON Schema draft 2020-12
// compiler of ajv, the integer and number formats the schemas use declared.
// Usage: node schema_compile.cjs NPM_FOLDER GOLDEN_DIR
"use strict";
const fs = require("fs");
const path = require("path");

const [npmFolder, goldenDir] = process.argv.slice(2);
const wantedVersion = "8.20.0";
const modules = path.join(npmFolder, "node_modules");

let Ajv2020;
let version;
try {
  Ajv2020 = require(path.join(modules, "ajv", "dist", "2020")).default;
  version = require(path.join(modules, "ajv", "package.json")).version;
} catch (e) {
  console.error(`ajv@${wantedVersion} is missing from ${npmFolder}: run scripts/setup (${e.message})`);
  process.exit(1);
}
if (version !== wantedVersion) {
  console.error(`ajv ${version} found in ${npmFolder}, expected ${wantedVersion}: run scripts/setup`);
  process.exit(1);
}

const formats = ["int64", "uint", "uint8", "uint16", "uint32", "double", "float"];
const warnings = [];
const logger = { log: () => {}, warn: (...a) => warnings.push(a.join(" ")), error: (...a) => warnings.push(a.join(" ")) };

const files = fs.readdirSync(goldenDir).filter((f) => f.endsWith(".json")).sort();
let failed = 0;
for (const file of files) {
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, logger });
  for (const f of formats) ajv.addFormat(f, true);
  warnings.length = 0;
  try {
    const schema = JSON.parse(fs.readFileSync(path.join(goldenDir, file), "utf8"));
    ajv.compile(schema);
  } catch (e) {
    console.error(`${file}: ${e.message}`);
    failed++;
    continue;
  }
  if (warnings.length > 0) {
    console.error(`${file}: ${warnings.join("; ")}`);
    failed++;
  }
}
if (files.length !== 28) {
  console.error(`${files.length} documents in ${goldenDir}, expected 28`);
  failed++;
}
if (failed > 0) process.exit(1);
console.log(`${files.length} documents compiled with ajv ${version}`);
