// The page is the converter's window: two buttons, each asking for a file
// and converting it; the result is downloaded under the name the window
// would propose, and every outcome comes in a box with the window's texts
// and captions. The conversion runs in a worker, so the page stays
// responsive, shows how far it has come and can stop it.
'use strict';

// The window's own rule for a new extension: what follows the last "." is
// replaced, unless a "\" or ":" comes after that ".".
function changeFileExt(name, extension) {
  const cut = Math.max(name.lastIndexOf('.'), name.lastIndexOf('\\'),
                       name.lastIndexOf(':'));
  const stem = cut >= 0 && name[cut] === '.' ? name.slice(0, cut) : name;
  return stem + extension;
}

// What a stopped conversion says; the engine says the same when it stops
// at its cancel flag.
function cancelledText(target) {
  return 'Конвертация отменена\nФайл «' + target + '»: ничего не записано';
}

// Conversions shorter than this show no progress dialog at all.
const kQuietMilliseconds = 500;

const boxes = (() => {
  const dialog = document.getElementById('box');
  const queue = [];
  let onIdle = null;

  function showNext() {
    const box = queue[0];
    const [first, ...rest] = box.text.split('\n');
    dialog.className = box.kind;
    dialog.querySelector('.caption').textContent = box.caption;
    dialog.querySelector('.text').textContent = first;
    // The first line is the outcome; the lines after it (each cell, each
    // name) scroll in their own area, so the box stays within the window.
    const details = dialog.querySelector('.details');
    details.textContent = rest.join('\n');
    details.hidden = rest.length === 0;
    dialog.showModal();
    dialog.querySelector('button').focus();
  }

  dialog.querySelector('button').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => {
    queue.shift();
    if (queue.length > 0) {
      showNext();
    } else if (onIdle) {
      const idle = onIdle;
      onIdle = null;
      idle();
    }
  });

  return {
    show(box) {
      queue.push(box);
      if (queue.length === 1) showNext();
    },
    // Calls `then` once no box is up.
    whenIdle(then) {
      if (queue.length === 0) then(); else onIdle = then;
    },
  };
})();

const progress = (() => {
  const dialog = document.getElementById('progress');
  const bar = dialog.querySelector('progress');
  const label = dialog.querySelector('.label');
  let timer = null;
  return {
    start(onCancel) {
      bar.removeAttribute('value');
      label.textContent = '';
      dialog.querySelector('button').onclick = onCancel;
      // Escape presses Cancel.
      dialog.oncancel = (event) => {
        event.preventDefault();
        onCancel();
      };
      timer = setTimeout(() => {
        timer = null;
        dialog.showModal();
      }, kQuietMilliseconds);
    },
    update(report) {
      if (report.fraction >= 0) bar.value = report.fraction;
      if (report.sheet) {
        const of = report.rowsKnown > 0
          ? ' из ' + report.rowsKnown.toLocaleString('ru-RU') : '';
        label.textContent = report.sheet + ': ' +
          report.rowsDone.toLocaleString('ru-RU') + of;
      }
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (dialog.open) dialog.close();
    },
  };
})();

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes]));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// One worker at a time; a cancelled conversion takes its worker with it,
// since a worker busy converting cannot hear the page.
const engineSource = document.getElementById('worker-source').textContent;
let worker = null;

function newWorker() {
  const url = URL.createObjectURL(
    new Blob([engineSource], {type: 'text/javascript'}));
  const created = new Worker(url);
  URL.revokeObjectURL(url);
  return created;
}

let running = false;

function setBusy(busy) {
  running = busy;
  document.body.classList.toggle('busy', busy);
}

function convert(command, file, target) {
  if (running) return;
  setBusy(true);
  if (worker === null) worker = newWorker();
  const current = worker;
  let outcome = [];
  const finish = () => {
    progress.stop();
    for (const box of outcome) boxes.show(box);
    boxes.whenIdle(() => setBusy(false));
  };
  progress.start(() => {
    current.terminate();
    if (worker === current) worker = null;
    outcome = [{kind: 'information', caption: 'Information',
                text: cancelledText(target)}];
    finish();
  });
  current.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'box') {
      outcome.push(message);
    } else if (message.type === 'progress') {
      progress.update(message);
    } else if (message.type === 'done') {
      if (message.ok) download(message.bytes, target);
      finish();
    }
  };
  file.arrayBuffer().then((bytes) => {
    current.postMessage({command, source: file.name, target, bytes}, [bytes]);
  });
}

function wire(buttonId, inputId, targetName) {
  const button = document.getElementById(buttonId);
  const input = document.getElementById(inputId);
  button.addEventListener('click', () => {
    if (!running) input.click();
  });
  input.addEventListener('change', () => {
    const file = input.files[0];
    input.value = '';
    if (file) convert(inputId, file, targetName(file.name));
  });
}

// The engine starts at once, so that it is ready by the time a file is
// chosen.
worker = newWorker();
wire('btn-xls2bin', 'xls2bin', (name) => changeFileExt(name, '.bin'));
wire('btn-bin2xls', 'bin2xls',
     (name) => changeFileExt(name, document.getElementById('workbook-kind').value));
document.getElementById('btn-xls2bin').focus();
