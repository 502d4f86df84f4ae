// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Menu, MenuItem } from './Menu';
import { installTooltips } from './tooltips';

let removeTips: () => void = () => {};
afterEach(() => {
  removeTips();
  removeTips = () => {};
  cleanup();
  vi.useRealTimers();
});

const REASON = '这条待办没有关联对话';

function Fixture({ onPress, onSubmit, onRowKey, type = 'button' }: {
  onPress: () => void; onSubmit: () => void; onRowKey: (key: string) => void; type?: 'button' | 'submit';
}) {
  return (
    <form onSubmit={(e) => { e.preventDefault(); onSubmit(); }}>
      <input aria-label="备注" />
      <div onKeyDown={(e) => onRowKey(e.key)} onClick={() => onRowKey('click')}>
        <Button type={type} disabled reason={REASON} onClick={onPress}>回到对话</Button>
      </div>
    </form>
  );
}

describe('a button turned off with a reason', () => {
  const button = () => screen.getByRole('button', { name: '回到对话' });
  // Each way of pressing a button: the press handler, the form and the row around it hear nothing,
  // and the event's default (what the engine would do with it: press, submit) is cancelled.
  it.each<[string, 'button' | 'submit', (b: HTMLElement) => boolean]>([
    ['a click', 'button', (b) => fireEvent.click(b)],
    ['a click on a submit button', 'submit', (b) => fireEvent.click(b)],
    ['Enter pressed', 'submit', (b) => fireEvent.keyDown(b, { key: 'Enter' })],
    ['Space pressed', 'button', (b) => fireEvent.keyDown(b, { key: ' ' })],
    ['Space released', 'submit', (b) => fireEvent.keyUp(b, { key: ' ' })],
  ])('%s does nothing', (_name, type, press) => {
    const onPress = vi.fn();
    const onSubmit = vi.fn();
    const onRowKey = vi.fn();
    render(<Fixture type={type} onPress={onPress} onSubmit={onSubmit} onRowKey={onRowKey} />);
    const notCancelled = press(button());
    expect(notCancelled).toBe(false);
    expect([onPress.mock.calls.length, onSubmit.mock.calls.length, onRowKey.mock.calls.length]).toEqual([0, 0, 0]);
  });

  it('still lets Esc and Tab through, keeps focus and looks off to assistive technology', () => {
    const onRowKey = vi.fn();
    render(<Fixture onPress={() => {}} onSubmit={() => {}} onRowKey={onRowKey} />);
    const b = button();
    b.focus();
    expect(document.activeElement).toBe(b);
    fireEvent.keyDown(b, { key: 'Escape' });
    fireEvent.keyDown(b, { key: 'Tab' });
    expect(onRowKey.mock.calls).toEqual([['Escape'], ['Tab']]);
    expect([b.hasAttribute('disabled'), b.getAttribute('aria-disabled'), b.getAttribute('title')]).toEqual([false, 'true', REASON]);
  });

  it('shows its reason on hover and on keyboard focus, and presses again once turned on', async () => {
    vi.useFakeTimers();
    const onPress = vi.fn();
    const { rerender } = render(<Button disabled reason={REASON} onClick={onPress}>回到对话</Button>);
    removeTips = installTooltips(document, 500);
    const tip = document.querySelector<HTMLElement>('.q-tooltip')!;
    fireEvent.pointerOver(button());
    act(() => { vi.advanceTimersByTime(500); });
    expect([tip.hidden, tip.textContent]).toEqual([false, REASON]);
    fireEvent.pointerOut(button());
    expect(tip.hidden).toBe(true);
    act(() => { button().focus(); vi.advanceTimersByTime(0); });
    expect([tip.hidden, tip.textContent]).toEqual([false, REASON]);

    rerender(<Button disabled={false} reason={REASON} onClick={onPress}>回到对话</Button>);
    await act(async () => { await Promise.resolve(); });
    expect(tip.hidden).toBe(true);
    fireEvent.click(button());
    expect(onPress).toHaveBeenCalledTimes(1);
    expect([button().hasAttribute('aria-disabled'), button().hasAttribute('data-tip')]).toEqual([false, false]);
  });

  it('without a reason is an ordinary disabled button', () => {
    render(<Button disabled onClick={() => {}}>回到对话</Button>);
    expect([button().hasAttribute('disabled'), button().hasAttribute('aria-disabled')]).toEqual([true, false]);
  });
});

describe('a menu turned off with a reason', () => {
  const settle = () => act(() => new Promise<void>((r) => { setTimeout(r, 0); }));

  it('an item with a reason can be reached by the arrow keys and hovered, and picks nothing', async () => {
    const onPick = vi.fn();
    render(
      <Menu label="材料操作" trigger={<button type="button">材料操作</button>}>
        <MenuItem onSelect={() => onPick('copy')}>复制正文</MenuItem>
        <MenuItem disabled title="本地文件不存在，无法引用" onSelect={() => onPick('reference')}>引用到对话（不可用）</MenuItem>
      </Menu>,
    );
    fireEvent.click(screen.getByRole('button', { name: '材料操作' }));
    await settle();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    await settle();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    await settle();
    const item = screen.getByRole('menuitem', { name: '引用到对话（不可用）' });
    expect(document.activeElement).toBe(item);
    expect([item.getAttribute('aria-disabled'), item.getAttribute('title')]).toEqual(['true', '本地文件不存在，无法引用']);
    fireEvent.keyDown(item, { key: 'Enter' });
    fireEvent.click(item);
    await settle();
    expect(onPick).not.toHaveBeenCalled();
    expect(screen.queryByRole('menu', { name: '材料操作' })).not.toBeNull();
  });

  it('a trigger with a reason opens nothing by click, Enter, Space or ↓', async () => {
    render(
      <Menu label="重新生成" disabled trigger={<button type="button" title="这条录音没有转写，不能重新生成">重新生成</button>}>
        <MenuItem onSelect={() => {}}>默认模板</MenuItem>
      </Menu>,
    );
    const trigger = screen.getByRole('button', { name: '重新生成' });
    expect([trigger.hasAttribute('disabled'), trigger.getAttribute('aria-disabled')]).toEqual([false, 'true']);
    fireEvent.click(trigger);
    for (const key of ['Enter', ' ', 'ArrowDown']) fireEvent.keyDown(trigger, { key });
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
