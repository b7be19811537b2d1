// Prints the records of an ADIF file as JSON, as a logger using this
// parser would see them: read_adif.js FILE
'use strict';
const fs = require('fs');
const { AdifParser } = require('adif-parser-ts');

const parsed = AdifParser.parseAdi(fs.readFileSync(process.argv[2], 'latin1'));
process.stdout.write(JSON.stringify(parsed) + '\n');
