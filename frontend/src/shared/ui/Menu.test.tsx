// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { Menu, MenuItem } from './Menu';

afterEach(cleanup);

function Fixture({ onPick = () => {}, beforeOpen, inDialog = false, onDialogClose = () => {} }: {
  onPick?: (what: string) => void;
  beforeOpen?: () => boolean;
  inDialog?: boolean;
  onDialogClose?: () => void;
}) {
  const [copied, setCopied] = useState(false);
  const menu = (
    <div style={{ overflow: 'auto', height: 40 }} data-testid="scroller">
      <Menu label="会话操作" beforeOpen={beforeOpen} trigger={<button type="button" aria-label="会话操作">⋯</button>}>
        <MenuItem keepOpen onSelect={() => setCopied(true)}>{copied ? '已复制标题' : '复制标题'}</MenuItem>
        <MenuItem onSelect={() => onPick('rename')}>重命名</MenuItem>
        <MenuItem disabled onSelect={() => onPick('move')}>移动到分组</MenuItem>
        <MenuItem onSelect={() => onPick('delete')}>删除会话</MenuItem>
      </Menu>
      <p>旁边的文字</p>
    </div>
  );
  return inDialog ? <Dialog title="分享" onClose={onDialogClose}>{menu}</Dialog> : menu;
}

const trigger = () => screen.getByRole('button', { name: '会话操作' });
const menu = () => screen.queryByRole('menu', { name: '会话操作' });
// The menu moves focus and starts listening for outside presses a task later.
const settle = () => act(() => new Promise<void>((r) => { setTimeout(r, 0); }));
const press = async (key: string) => {
  fireEvent.keyDown(document.activeElement ?? document.body, { key });
  await settle();
};
const open = async () => {
  fireEvent.click(trigger());
  await settle();
};

describe('the shared menu', () => {
  it('opens on a click outside its scroller; arrow keys walk the enabled items; Enter picks, closes and refocuses the trigger', async () => {
    const onPick = vi.fn();
    render(<Fixture onPick={onPick} />);
    await open();
    expect(menu()).not.toBeNull();
    expect(screen.getByTestId('scroller').contains(menu())).toBe(false);
    expect(trigger().getAttribute('aria-expanded')).toBe('true');

    await press('ArrowDown');
    expect(document.activeElement?.textContent).toBe('复制标题');
    await press('ArrowDown');
    await press('ArrowDown');
    expect(document.activeElement?.textContent).toBe('删除会话');
    await press('ArrowUp');
    expect(document.activeElement?.textContent).toBe('重命名');
    await press('Enter');
    expect(onPick).toHaveBeenCalledWith('rename');
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  it('a disabled item does nothing; a keep-open item stays in the open menu', async () => {
    const onPick = vi.fn();
    render(<Fixture onPick={onPick} />);
    await open();
    fireEvent.click(screen.getByRole('menuitem', { name: '移动到分组' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '复制标题' }));
    expect(onPick).not.toHaveBeenCalled();
    expect(screen.getByRole('menuitem', { name: '已复制标题' })).toBeTruthy();
  });

  it.each([
    ['Esc', () => press('Escape')],
    ['a press outside', () => fireEvent.pointerDown(screen.getByText('旁边的文字'))],
    ['a second click on the trigger', () => {
      fireEvent.pointerDown(trigger(), { button: 0 });
      fireEvent.click(trigger());
    }],
  ])('closes on %s', async (_what, close) => {
    render(<Fixture />);
    await open();
    expect(menu()).not.toBeNull();
    await close();
    await settle();
    expect(menu()).toBeNull();
  });

  it('Esc over a dialog closes the menu only; the next Esc closes the dialog', async () => {
    const onDialogClose = vi.fn();
    render(<Fixture inDialog onDialogClose={onDialogClose} />);
    await open();
    await press('Escape');
    expect(menu()).toBeNull();
    expect(onDialogClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
    await press('Escape');
    expect(onDialogClose).toHaveBeenCalledTimes(1);
  });

  it('stays closed when asked not to open', async () => {
    const beforeOpen = vi.fn(() => false);
    render(<Fixture beforeOpen={beforeOpen} />);
    await open();
    trigger().focus();
    await press('Enter');
    expect(beforeOpen).toHaveBeenCalledTimes(2);
    expect(menu()).toBeNull();
  });
});
