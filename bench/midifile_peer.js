// Reading speed of npm's midi-file package (parseMidi) over the same corpus as bench_smf:
// every .mid file of the folder up to 65535 bytes, held in memory. Warm: passes over the
// corpus first so that the JIT has compiled the parser, then ROUNDS timed rounds of at least
// half a second each, as Google Benchmark times each repetition.
// Usage: node midifile_peer.js MODULE_DIR CORPUS_DIR [ROUNDS]
// Prints: files bytes events median-MB/s median-Mevents/s best-MB/s (MB = 10^6 bytes)
'use strict';
const fs = require('fs');
const path = require('path');

const [moduledir, dir, roundsarg] = process.argv.slice(2);
const rounds = Number(roundsarg || 9);
const { parseMidi } = require(path.resolve(moduledir, 'midi-file'));

const files = fs.readdirSync(dir).filter((n) => n.endsWith('.mid')).sort()
  .map((n) => fs.readFileSync(path.join(dir, n)))
  .filter((b) => b.length > 0 && b.length <= 0xffff);
const bytes = files.reduce((s, b) => s + b.length, 0);
let events = 0;
for (const b of files) for (const t of parseMidi(b).tracks) events += t.length;

let sink = 0;  // keeps every parse's result in use
function pass() {
  for (const b of files) sink += parseMidi(b).tracks.length;
}

const warm = process.hrtime.bigint();
while (Number(process.hrtime.bigint() - warm) < 1e9) pass();
const rates = [];
for (let r = 0; r < rounds; r++) {
  let reps = 0;
  const t0 = process.hrtime.bigint();
  let t;
  do {
    pass();
    reps++;
    t = Number(process.hrtime.bigint() - t0) / 1e9;
  } while (t < 0.5);
  rates.push(bytes * reps / t);
}
rates.sort((a, b) => a - b);
const median = rates[Math.floor(rates.length / 2)];
if (sink === 0) process.exitCode = 1;
console.log(files.length, bytes, events, (median / 1e6).toFixed(1),
  (median / bytes * events / 1e6).toFixed(2), (rates[rates.length - 1] / 1e6).toFixed(1));
