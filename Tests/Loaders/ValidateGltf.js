// Validates one glTF or GLB file with the reference validator and prints its report as JSON.
// Usage: node ValidateGltf.js <node_modules folder> <file>
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.join(process.argv[2], 'gltf-validator'));
const file = process.argv[3];
const folder = path.dirname(file);
validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) => new Promise((resolve, reject) => {
        fs.readFile(path.join(folder, decodeURIComponent(uri)), (error, data) => error ? reject(error.toString()) : resolve(new Uint8Array(data)));
    }),
}).then((report) => {
    console.log(JSON.stringify(report));
}).catch((error) => {
    console.error(String(error));
    process.exit(2);
});
