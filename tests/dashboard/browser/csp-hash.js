#!/usr/bin/env node
// The dashboard page only runs the inline script whose SHA-256 its own
// Content-Security-Policy names. After editing that script, run
//   node tests/dashboard/browser/csp-hash.js --write
// to put the new hash into the page; without --write it only checks.
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const PAGE = path.resolve(__dirname, '../../../src/dashboard/page.html');

function scriptHash(html) {
  const m = /<script>([\s\S]*?)<\/script>/.exec(html);
  if (!m) throw new Error('no inline script in ' + PAGE);
  return 'sha256-' + crypto.createHash('sha256').update(m[1], 'utf8').digest('base64');
}

function policyHash(html) {
  const m = /script-src '(sha256-[^']*)'/.exec(html);
  return m ? m[1] : null;
}

module.exports = { PAGE, scriptHash, policyHash };

if (require.main === module) {
  const html = fs.readFileSync(PAGE, 'utf8');
  const want = scriptHash(html);
  const have = policyHash(html);
  if (have === want) { console.log('csp hash up to date: ' + want); process.exit(0); }
  if (process.argv.includes('--write') && have !== null) {
    fs.writeFileSync(PAGE, html.replace("script-src '" + have + "'", "script-src '" + want + "'"));
    console.log('csp hash written: ' + want);
    process.exit(0);
  }
  console.error('csp hash stale: page has ' + have + ', script is ' + want);
  process.exit(1);
}
