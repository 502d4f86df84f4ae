// Stand-in page used when the front end is not built: shows the intent titles
// the same way the real page's skeleton does.
const ipc = window.__QUOR_IPC__;
if (ipc) {
  ipc.invoke('quor_list_intents', {}).then((intents) => {
    const list = document.createElement('ul');
    list.setAttribute('data-testid', 'intent-list');
    for (const intent of intents) {
      const item = document.createElement('li');
      item.textContent = intent.title;
      list.appendChild(item);
    }
    document.getElementById('root').appendChild(list);
  }, (error) => {
    const p = document.createElement('p');
    p.setAttribute('data-testid', 'intent-error');
    p.textContent = String(error);
    document.getElementById('root').appendChild(p);
  });
}
