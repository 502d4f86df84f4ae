// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { normalizeSnapshot } from '../reducer';
import { DraftStore } from '../storage';
import { Observable } from '../store';
import { initialWorkspaceState, type WorkspaceState } from '../workspace/types';
import { ComposerBus } from './bus';
import { Composer, type ComposerStore } from './Composer';
import type { DraftFile } from './model';
import { COMPOSER_TEXT as T } from './strings';

class FakeStore extends Observable<WorkspaceState> implements ComposerStore {
  sendCurrentMessage = vi.fn<ComposerStore['sendCurrentMessage']>(async () => {});
  startRun = vi.fn<ComposerStore['startRun']>(async () => null);
  abortCurrentRun = vi.fn<ComposerStore['abortCurrentRun']>(async () => {});
  api = { listSkills: vi.fn(async () => null) } as unknown as ComposerStore['api'];

  set(patch: Partial<WorkspaceState>): void {
    this.setState(patch);
  }

  constructor(status: string | null) {
    super(status === null ? initialWorkspaceState('intake') : {
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status } }),
    });
  }
}

function memoryStorage() {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k) };
}

function mount(status: string | null = 'done', extra: Partial<Parameters<typeof Composer>[0]> = {}) {
  const store = new FakeStore(status);
  const drafts = new DraftStore(memoryStorage());
  render(<Composer store={store} drafts={drafts} runtimeSkills={null} {...extra} />);
  const box = screen.getByTestId('composer') as HTMLTextAreaElement;
  return { store, box, drafts };
}

const type = (box: HTMLTextAreaElement, text: string) => fireEvent.change(box, { target: { value: text } });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('composer keys', () => {
  it.each([
    ['Enter', {}, 1],
    ['Shift+Enter', { shiftKey: true }, 0],
    ['Enter while an input method composes', { isComposing: true }, 0],
    ['Enter reported as key 229 by the input method', { keyCode: 229 }, 0],
  ])('%s', async (_name, init, sends) => {
    const { store, box } = mount();
    type(box, '本周重点');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter', ...init }); });
    expect(store.sendCurrentMessage).toHaveBeenCalledTimes(sends);
  });

  it('Esc stops a running run, also from outside the text area, but not under a dialog', async () => {
    const { store } = mount('running');
    await act(async () => { fireEvent.keyDown(document.body, { key: 'Escape' }); });
    expect(store.abortCurrentRun).toHaveBeenCalledTimes(1);
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    document.body.appendChild(dialog);
    await act(async () => { fireEvent.keyDown(document.body, { key: 'Escape' }); });
    dialog.remove();
    expect(store.abortCurrentRun).toHaveBeenCalledTimes(1);
  });

  it('Esc closes the material picker first and leaves the run going', async () => {
    const picker = vi.fn(() => <div data-testid="picker" />);
    const { store, box } = mount('running', { materialPicker: picker });
    type(box, '看一下 @合同');
    expect(screen.getByTestId('picker')).toBeTruthy();
    await act(async () => { fireEvent.keyDown(box, { key: 'Escape' }); });
    expect(screen.queryByTestId('picker')).toBeNull();
    expect(store.abortCurrentRun).not.toHaveBeenCalled();
  });
});

describe('sending', () => {
  it('a second Enter while the first send is in flight sends nothing', async () => {
    const { store, box } = mount();
    let finish!: () => void;
    store.sendCurrentMessage.mockImplementation(() => new Promise<void>((ok) => { finish = ok; }));
    type(box, '第一条');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(store.sendCurrentMessage).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('send').getAttribute('aria-busy')).toBe('true');
    await act(async () => finish());
    expect(box.value).toBe('');
  });

  it('after 60 s the slow notice shows and the text stays, even when the send then succeeds', async () => {
    vi.useFakeTimers();
    const { store, box } = mount();
    let finish!: () => void;
    store.sendCurrentMessage.mockImplementation(() => new Promise<void>((ok) => { finish = ok; }));
    type(box, '慢一点的问题');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    await act(async () => { vi.advanceTimersByTime(59_999); });
    expect(screen.queryByTestId('composer-notice')).toBeNull();
    await act(async () => { vi.advanceTimersByTime(1); });
    expect(screen.getByTestId('composer-notice').textContent).toBe(T.slowResponse);
    await act(async () => finish());
    expect(screen.queryByTestId('composer-notice')).toBeNull();
    expect(box.value).toBe('慢一点的问题');
  });

  it('past the wait limit 发送 offers the retry; it waits for the request in flight instead of sending it again', async () => {
    vi.useFakeTimers();
    const { store, box } = mount();
    let finish!: () => void;
    store.sendCurrentMessage.mockImplementation(() => new Promise<void>((ok) => { finish = ok; }));
    type(box, '慢一点的问题');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect((screen.getByTestId('send') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => { vi.advanceTimersByTime(60_000); });
    expect((screen.getByTestId('send') as HTMLButtonElement).disabled).toBe(false);
    await act(async () => { fireEvent.click(screen.getByTestId('send')); });
    expect(store.sendCurrentMessage).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('composer-notice')).toBeNull();
    await act(async () => finish());
    expect(box.value).toBe('');
  });

  it.each([
    ['in a conversation', 'done', null, 'session:s1'],
    ['on the start page', null, null, 'home'],
    ['under an entry', null, { id: 'e1', stable_id: 'e1', slug: 'kehu-a', group: '客户', title: '客户 A', contextFiles: [] }, 'entry:e1'],
  ])('a message sent %s clears the draft it was sent from, also when the send opened another conversation', async (_n, status, entry, key) => {
    const { store, box, drafts } = mount(status, { entry });
    store.startRun.mockImplementation(async () => {
      const snapshot = normalizeSnapshot({ session: { session_id: 'new', status: 'running' } });
      act(() => store.set({ screen: 'run', activeSnapshot: snapshot }));
      return snapshot;
    });
    type(box, '发出去的话');
    expect(drafts.get(key)?.text).toBe('发出去的话');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(drafts.get(key)?.text ?? '').toBe('');
    if (entry) {
      expect(store.startRun).toHaveBeenCalledWith(expect.objectContaining({
        entry: { stable_id: 'e1', slug: 'kehu-a', group: '客户', title: '客户 A', contextFiles: [] },
      }));
    }
  });

  it('what is typed in another conversation opened while a first message was on its way stays', async () => {
    const { store, box, drafts } = mount(null);
    let finish!: () => void;
    store.startRun.mockImplementation(() => new Promise((ok) => { finish = () => ok(null); }));
    type(box, '第一句');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    act(() => store.set({ screen: 'run', activeSnapshot: normalizeSnapshot({ session: { session_id: 'B', status: 'done' } }) }));
    type(box, 'B 的草稿');
    await act(async () => finish());
    expect(box.value).toBe('B 的草稿');
    expect(drafts.get('session:B')?.text).toBe('B 的草稿');
    expect(drafts.get('home')?.text ?? '').toBe('');
  });

  it('a failed send shows the mapped text and keeps what was typed', async () => {
    const { store, box } = mount();
    store.sendCurrentMessage.mockRejectedValue(new Error('connect ECONNREFUSED 127.0.0.1'));
    type(box, '问题');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(screen.getByTestId('composer-error').textContent).toBe(T.errorLocalService);
    expect(box.value).toBe('问题');
  });

  it('a first word "/<alias>" selects that skill and sends only the rest', async () => {
    const { store, box } = mount();
    type(box, '/客户需求 这是客户原话');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(store.sendCurrentMessage).toHaveBeenCalledWith(expect.objectContaining({ text: '这是客户原话', selectedSkill: 'customer-need-state' }));
  });
});

describe('the error line', () => {
  const huge = { id: 'big', name: '录像.mp4', kind: 'document', mime_type: 'video/mp4', size_bytes: 60 * 1024 * 1024, local_path: '/tmp/录像.mp4' };
  const small = { id: 'ok', name: '纪要.txt', kind: 'document', mime_type: 'text/plain', size_bytes: 10, local_path: '/tmp/纪要.txt' };
  const stopButton = () => screen.getByTestId('stop');
  it.each([
    ['a failed stop, then a stop that works', 'running', async (store: FakeStore) => {
      store.abortCurrentRun.mockRejectedValueOnce(new Error('connect ECONNREFUSED 127.0.0.1'));
      await act(async () => { fireEvent.click(stopButton()); });
      expect(screen.getByTestId('composer-error').textContent).toBe(T.errorLocalService);
      await act(async () => { fireEvent.click(stopButton()); });
    }],
    ['an oversize file, then typing', 'done', async (_s: FakeStore, box: HTMLTextAreaElement) => {
      await act(async () => { fireEvent.click(screen.getByLabelText(T.addFiles)); });
      expect(screen.getByTestId('composer-error').textContent).toBe(T.fileTooLarge);
      type(box, '先说文字');
    }],
    ['an oversize file, then choosing a skill', 'done', async (_s: FakeStore, box: HTMLTextAreaElement) => {
      await act(async () => { fireEvent.click(screen.getByLabelText(T.addFiles)); });
      expect(screen.getByTestId('composer-error').textContent).toBe(T.fileTooLarge);
      type(box, '/客户需求');
      fireEvent.click(screen.getByRole('listbox').querySelector('button')!);
    }],
    ['an oversize file, then a file that fits', 'done', async () => {
      await act(async () => { fireEvent.click(screen.getByLabelText(T.addFiles)); });
      expect(screen.getByTestId('composer-error').textContent).toBe(T.fileTooLarge);
      await act(async () => { fireEvent.click(screen.getByLabelText(T.addFiles)); });
    }],
    ['a failed send, then typing', 'done', async (store: FakeStore, box: HTMLTextAreaElement) => {
      store.sendCurrentMessage.mockRejectedValueOnce(new Error('connect ECONNREFUSED 127.0.0.1'));
      type(box, '问题');
      await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
      expect(screen.getByTestId('composer-error').textContent).toBe(T.errorLocalService);
      type(box, '问题补充');
    }],
  ] as const)('%s: the line goes once the next action succeeds', async (_n, status, steps) => {
    const replies = [[huge], [small]];
    const { store, box } = mount(status, { pickFiles: async () => replies.shift() ?? [] });
    await steps(store, box);
    expect(screen.queryByTestId('composer-error')).toBeNull();
  });
});

describe('drafts', () => {
  it('typing within the save delay is written when the page goes away', async () => {
    vi.useFakeTimers();
    const storage = memoryStorage();
    const drafts = new DraftStore(storage);
    drafts.setOwner('u1');
    render(<Composer store={new FakeStore('done')} drafts={drafts} runtimeSkills={null} />);
    type(screen.getByTestId('composer') as HTMLTextAreaElement, '最后一句');
    await act(async () => { vi.advanceTimersByTime(100); });
    expect(storage.getItem('quor.composer-drafts.v1')).toBeNull();
    act(() => { window.dispatchEvent(new Event('pagehide')); });
    expect(JSON.parse(storage.getItem('quor.composer-drafts.v1') ?? '{}')['session:s1']).toMatchObject({ text: '最后一句' });
  });
});

describe('material references', () => {
  it('a reference added from the materials panel shows its category as a tag', async () => {
    const bus = new ComposerBus();
    mount('done', { bus });
    await act(async () => { bus.addFiles([{ id: 'material:output:o1', name: '周报.md', kind: 'document', local_path: '/tmp/周报.md', tag: '产出', category: 'output' } as DraftFile]); });
    expect(document.querySelector('.q-file-chip .q-chip-tag')?.textContent).toBe('产出');
  });

  it('picking "@" materials stores the text without the "@" query with the picked files', async () => {
    const picked = [{ id: 'material:output:o1', name: '周报.md', kind: 'document', local_path: '/tmp/周报.md' },
      { id: 'material:shared:s1', name: '合同.pdf', kind: 'document', local_path: '/tmp/合同.pdf' }];
    const picker = ({ onPick }: { onPick: (f: typeof picked) => void }) => <button type="button" data-testid="pick" onClick={() => onPick(picked)}>pick</button>;
    const { box, drafts } = mount('done', { materialPicker: picker });
    type(box, '参考这个 @');
    await act(async () => { fireEvent.click(screen.getByTestId('pick')); });
    expect(box.value).toBe('参考这个 ');
    expect(drafts.get('session:s1')).toMatchObject({ text: '参考这个 ', files: picked });
  });

  // The picker closes itself after an add, with the callbacks of the render it was opened from.
  it.each([
    ['"@" alone', '@'],
    ['"@" after text', '好 @'],
  ])('after an add from %s, the text field has the focus back and a new "@" opens the picker again', async (_n, typed) => {
    const picked = [{ id: 'material:output:o1', name: '周报.md', kind: 'document', local_path: '/tmp/周报.md' }];
    const picker = ({ onPick, onClose }: { onPick: (f: typeof picked) => void; onClose: () => void }) => (
      <button type="button" data-testid="pick" onClick={() => { onPick(picked); onClose(); }}>pick</button>
    );
    const { box } = mount('done', { materialPicker: picker });
    type(box, typed);
    // The picker's own button has the focus when it adds.
    screen.getByTestId('pick').focus();
    await act(async () => { fireEvent.click(screen.getByTestId('pick')); });
    expect(screen.queryByTestId('pick')).toBeNull();
    expect(document.activeElement).toBe(box);
    type(box, `${box.value}@`);
    expect(screen.getByTestId('pick')).toBeTruthy();
  });
});

describe('prefill from elsewhere', () => {
  const target = { session_id: 's2', artifact_id: 'a1', file_path: '/w/报价.md', title: '报价' };

  it('a prefill for another conversation waits for it, then goes out with its target', async () => {
    const bus = new ComposerBus();
    const { store, box } = mount('done', { bus });
    type(box, '这段对话自己的草稿');
    // The caller opens the output's conversation, then prefills: the store moves before React renders.
    act(() => {
      store.set({ activeSnapshot: normalizeSnapshot({ session: { session_id: 's2', status: 'done' } }) });
      bus.prefill('请继续修改《报价》：', target, 's2');
    });
    expect(box.value).toBe('请继续修改《报价》：');
    type(box, '请继续修改《报价》：折扣');
    await act(async () => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(store.sendCurrentMessage).toHaveBeenCalledWith(expect.objectContaining({ text: '请继续修改《报价》：折扣', artifactTarget: target }));
  });

  it('a prefill for a conversation that never opens does not land in another one', async () => {
    const bus = new ComposerBus();
    const { store, box } = mount('done', { bus });
    act(() => bus.prefill('请继续修改《报价》：', target, 's2'));
    expect(box.value).toBe('');
    act(() => store.set({ activeSnapshot: normalizeSnapshot({ session: { session_id: 's3', status: 'done' } }) }));
    expect(box.value).toBe('');
    act(() => store.set({ activeSnapshot: normalizeSnapshot({ session: { session_id: 's2', status: 'done' } }) }));
    expect(box.value).toBe('');
  });
});

describe('skills', () => {
  it.each([
    ['not read yet: the built-ins', null, 'customer-need-state'],
    ['read: the runtime\'s list', [{ name: 'weekly-brief', title: '写周报', aliases: ['周报'] }], 'weekly-brief'],
  ])('a list its owner read (%s) is used without asking the runtime again', async (_n, runtimeSkills, first) => {
    const { store, box } = mount('done', { runtimeSkills });
    type(box, runtimeSkills ? '/周报' : '/客户需求');
    expect(store.api.listSkills).not.toHaveBeenCalled();
    expect(screen.getByRole('listbox').querySelector('strong')?.textContent).toBe(`/${first}`);
  });
});

describe('adding files', () => {
  it.each([
    ['a cancelled picker ([]) opens no second chooser', [], false],
    ['a picker outside the desktop (null) falls back to the page file input', null, true],
  ])('%s', async (_name, reply, fallback) => {
    const pickFiles = vi.fn(async () => reply);
    mount('done', { pickFiles });
    const input = screen.getByTestId('composer-file-input') as HTMLInputElement;
    const clicked = vi.spyOn(input, 'click').mockImplementation(() => {});
    await act(async () => { fireEvent.click(screen.getByLabelText(T.addFiles)); });
    expect(pickFiles).toHaveBeenCalledTimes(1);
    expect(clicked).toHaveBeenCalledTimes(fallback ? 1 : 0);
  });

  it('eleven picked files: ten are kept and the count error shows', async () => {
    const picked = Array.from({ length: 11 }, (_, i) => ({ id: `f${i}`, name: `材料${i}.txt`, kind: 'document', mime_type: 'text/plain', size_bytes: 10, local_path: `/tmp/f${i}.txt` }));
    mount('done', { pickFiles: async () => picked });
    await act(async () => { fireEvent.click(screen.getByLabelText(T.addFiles)); });
    expect(document.querySelectorAll('.q-file-chip')).toHaveLength(10);
    expect(screen.getByTestId('composer-error').textContent).toBe(T.tooManyFiles);
  });

  it('the same image pasted twice is staged once', async () => {
    const stageFiles = vi.fn(async (files: File[]) => files.map((f, i) => ({ id: `st${i}-${f.name}`, name: f.name, kind: 'image', size_bytes: f.size })));
    const { box } = mount('done', { stageFiles, sha256: async (b) => Array.from(b).join(',') });
    const image = (name: string) => Object.assign(new File([new Uint8Array([1, 2, 3])], name, { type: 'image/png' }), {
      arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer,
    });
    const paste = (name: string) => fireEvent.paste(box, { clipboardData: { files: [image(name)] } });
    await act(async () => { paste('截图.png'); });
    await act(async () => { paste('截图-副本.png'); });
    expect(stageFiles).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll('.q-file-chip')).toHaveLength(1);
  });

  it.each([
    ['a pasted file that is staged', 'paste', true],
    ['a pasted file that fails to stage', 'paste', false],
    ['a dragged material that is found', 'material', true],
    ['a dragged material that is not found', 'material', false],
  ] as const)('%s after the user opened another conversation changes nothing there', async (_, how, ok) => {
    let settle!: () => void;
    const hold = <T,>(value: T) => new Promise<T>((resolve, reject) => {
      settle = () => (ok ? resolve(value) : reject(new Error('disk full')));
    });
    const stageFiles = vi.fn((files: File[]) => hold<unknown[]>(files.map((f) => ({ id: 'st-1', name: f.name, kind: 'image', size_bytes: f.size }))));
    const resolveMaterial = vi.fn(() => hold([{ id: 'm-1', name: '报价单.pdf', kind: 'document' }]));
    const { store, box, drafts } = mount('done', { stageFiles, resolveMaterial, sha256: async (b) => Array.from(b).join(',') });
    if (how === 'paste') {
      const image = Object.assign(new File([new Uint8Array([1])], '截图.png', { type: 'image/png' }), { arrayBuffer: async () => new Uint8Array([1]).buffer });
      await act(async () => { fireEvent.paste(box, { clipboardData: { files: [image] } }); });
    } else {
      const material = JSON.stringify({ kind: 'material', id: 'm-1' });
      await act(async () => { fireEvent.drop(box, { dataTransfer: { getData: () => material, files: [] } }); });
    }
    act(() => store.set({ activeSnapshot: normalizeSnapshot({ session: { session_id: 'B', status: 'done' } }) }));
    await act(async () => settle());
    expect(document.querySelectorAll('.q-file-chip')).toHaveLength(0);
    expect(screen.queryByTestId('composer-error')).toBeNull();
    expect(drafts.get('session:B')?.files ?? []).toHaveLength(0);
  });
});
