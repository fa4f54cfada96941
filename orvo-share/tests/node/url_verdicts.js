// Parses each address given on the command line with node's WHATWG URL parser and prints,
// as one JSON array in the same order, what it found: {ok} for a refused address, else
// {ok, protocol, hostname, username, password}.
//
//   node url_verdicts.js ADDRESS...
'use strict';
const out = process.argv.slice(2).map((text) => {
  try {
    const u = new URL(text);
    return { ok: true, protocol: u.protocol, hostname: u.hostname, username: u.username, password: u.password };
  } catch (e) {
    return { ok: false };
  }
});
process.stdout.write(JSON.stringify(out));
