// The page runs only the inline script whose hash its own policy names; an
// edit of the script without a new hash would leave the dashboard inert.
'use strict';
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { PAGE, scriptHash, policyHash } = require('../csp-hash');

it('names the hash of the inline script in the page policy', () => {
  const html = fs.readFileSync(PAGE, 'utf8');
  assert.equal((html.match(/<script\b/g) || []).length, 1, 'one inline script');
  assert.equal(policyHash(html), scriptHash(html), 'run: node tests/dashboard/browser/csp-hash.js --write');
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, 'no inline event handler attributes');
  assert.doesNotMatch(html, /\b(src|href)\s*=\s*["']?(https?:)?\/\//i, 'nothing loaded from elsewhere');
});
