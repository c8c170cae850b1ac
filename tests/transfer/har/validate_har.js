// Checks HAR files against the HAR 1.2 schema with har-validator.
//   node validate_har.js FILE...
// Prints "valid FILE" or "invalid FILE: reason" per file; exits 1 when any
// file is invalid. A byte-order mark is allowed, as DevTools writes one.
'use strict';
const fs = require('fs');
const validate = require('har-validator');

async function main() {
  let bad = 0;
  for (const file of process.argv.slice(2)) {
    let text = fs.readFileSync(file, 'utf8');
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    try {
      await validate.har(JSON.parse(text));
      console.log('valid ' + file);
    } catch (e) {
      bad++;
      const errors = e && e.errors ? JSON.stringify(e.errors) : String(e);
      console.log('invalid ' + file + ': ' + errors);
    }
  }
  return bad;
}

main().then((bad) => process.exit(bad ? 1 : 0), (e) => {
  console.error(String(e));
  process.exit(2);
});
