// A stand-in for the engine that emscripten builds, for the page's own
// tests: the same createZ347Engine() and the same module calls the worker
// makes, with the conversion played from a script in the source file, a
// JSON object: {"boxes": [[kind, caption, text], ...], "output": text or
// null, "ms": how long it keeps the worker busy, as a real conversion does,
// "progress": [[sheet, done, known, fraction], ...] reported before that}.
// Its ccall also records what it was asked, in the file "calls".
'use strict';

function createZ347Engine() {
  const files = new Map();
  let calls = [];
  const FS = {
    mkdir() {},
    chdir() {},
    writeFile(name, bytes) { files.set(name, bytes); },
    readFile(name) { return files.get(name); },
    analyzePath(name) { return {exists: files.has(name)}; },
    unlink(name) { files.delete(name); },
  };
  function ccall(name, returns, types, [toWorkbook, source, target]) {
    const script = JSON.parse(new TextDecoder().decode(files.get(source)));
    calls.push({name, toWorkbook, source, target});
    for (const [sheet, rowsDone, rowsKnown, fraction] of script.progress || []) {
      postMessage({type: 'progress', sheet, rowsDone, rowsKnown, fraction});
    }
    const until = Date.now() + (script.ms || 0);
    while (Date.now() < until) {}
    for (const [kind, caption, text] of script.boxes) {
      postMessage({type: 'box', kind, caption, text});
    }
    if (script.output !== null) {
      files.set(target, new TextEncoder().encode(
        script.output + '\n' + JSON.stringify(calls)));
    }
    return script.output !== null ? 1 : 0;
  }
  return Promise.resolve({FS, ccall});
}
