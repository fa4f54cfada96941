// What the SDK client checks share: a project folder written here, a client
// session on orvo-mcp for it, tool calls that check the two result forms,
// and the bytes and digest of project.json.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const SECOND = 254016000000;

// A bundle with an empty screen movie, the manifest (an object, written
// pretty) and the telemetry events (one compact line each).
function writeProject(folder, manifest, events) {
  fs.mkdirSync(folder, { recursive: true });
  const full = { schema_version: 1, screen: 'screen.mp4', telemetry: 'telemetry.jsonl',
    style: { background_rgb: [24, 28, 36], corner_radius_px: 12 }, zoom: [], ...manifest };
  fs.writeFileSync(path.join(folder, 'project.json'), JSON.stringify(full, null, 2) + '\n');
  fs.writeFileSync(path.join(folder, 'telemetry.jsonl'), events.map((e) => JSON.stringify(e) + '\n').join(''));
  fs.writeFileSync(path.join(folder, 'screen.mp4'), '');
}

// A session on the project at folder (with options.assets: that assets
// folder; options.env: variables set for the server on top of the SDK's
// defaults); call(name, args, callOptions) gives {text, value} for a result
// and {error} for an error result; pid() is the server's process id.
async function open(program, folder, options = {}) {
  const args = ['--project', folder, '--out', path.join(path.dirname(folder), 'out.mp4')];
  if (options.assets) args.push('--assets', options.assets);
  const transport = new StdioClientTransport({ command: program, args, stderr: 'pipe', env: options.env });
  const client = new Client({ name: 'orvo-tracks-check', version: '1.0.0' });
  await client.connect(transport);
  const manifest = path.join(folder, 'project.json');
  const call = async (name, args = {}, callOptions) => {
    const r = await client.callTool({ name, arguments: args }, undefined, callOptions);
    assert.equal(r.content.length, 1, name);
    assert.equal(r.content[0].type, 'text', name);
    if (r.isError) {
      assert.equal('structuredContent' in r, false, name);
      return { error: r.content[0].text };
    }
    assert.deepEqual(JSON.parse(r.content[0].text), r.structuredContent, name);
    return { text: r.content[0].text, value: r.structuredContent };
  };
  return {
    call,
    client,
    pid: () => transport.pid,
    close: () => client.close(),
    bytes: () => fs.readFileSync(manifest),
    sha256: () => execFileSync('/usr/bin/sha256sum', [manifest]).toString().split(' ')[0],
    jq: (filter) => JSON.parse(execFileSync('/usr/bin/jq', ['-c', filter, manifest]).toString()),
  };
}

// A fresh folder for one check program, removed by the returned function.
function scratch(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// Runs the check program's body; a failed check ends the process with 1.
function run(name, body) {
  body().then(() => process.stdout.write(`${name} checked\n`), (e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
    process.exit(1);
  });
}

module.exports = { SECOND, writeProject, open, scratch, run };
