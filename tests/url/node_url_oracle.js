// Reads a JSON array of [input, base-or-null] pairs and writes, for each, the
// getters of Node's WHATWG `URL` (or null when it throws).
// Usage: node node_url_oracle.js <cases.json> <answers.json>
'use strict';
const fs = require('fs');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = cases.map(([input, base]) => {
  let u;
  try {
    u = base === null ? new URL(input) : new URL(input, base);
  } catch (e) {
    return null;
  }
  return {
    href: u.href,
    origin: u.origin,
    protocol: u.protocol,
    username: u.username,
    password: u.password,
    host: u.host,
    hostname: u.hostname,
    port: u.port,
    pathname: u.pathname,
    search: u.search,
    hash: u.hash,
  };
});
fs.writeFileSync(process.argv[3], JSON.stringify(out));
