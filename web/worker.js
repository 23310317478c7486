// The page's worker: the converter's engine, compiled to WebAssembly, on
// files held in the worker's memory. The page sends one conversion at a
// time: {command: 'bin2xls' or 'xls2bin', source, target, bytes}. The
// worker answers with the boxes and progress of the conversion as they
// come, then {type: 'done', ok, bytes}, where bytes is the target's content
// when the conversion wrote it (and null otherwise).
'use strict';

const engine = createZ347Engine().then((module) => {
  module.FS.mkdir('/work');
  module.FS.chdir('/work');
  postMessage({type: 'ready'});
  return module;
});

function removeIfThere(FS, name) {
  if (FS.analyzePath(name).exists) FS.unlink(name);
}

onmessage = async (event) => {
  const module = await engine;
  const FS = module.FS;
  const {command, source, target, bytes} = event.data;
  FS.writeFile(source, new Uint8Array(bytes));
  const ok = module.ccall('z347_convert', 'number',
                          ['number', 'string', 'string'],
                          [command === 'bin2xls' ? 1 : 0, source, target]) !== 0;
  let result = null;
  if (ok && FS.analyzePath(target).exists) result = FS.readFile(target);
  removeIfThere(FS, target);
  removeIfThere(FS, source);
  postMessage({type: 'done', ok: ok && result !== null, bytes: result},
              result ? [result.buffer] : []);
};
