// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { CentreDetailSheet } from './CentreDetailSheet';

afterEach(cleanup);

/** Two openers in a centre region, each with its own sheet. */
function Centre() {
  const [open, setOpen] = useState<string | null>(null);
  const [other, setOther] = useState(false);
  return (
    <main id="main-workbench">
      <button type="button" onClick={() => setOpen('a')}>打开 A</button>
      <button type="button" onClick={() => setOther(true)}>打开 B</button>
      {open && <CentreDetailSheet title="详情 A" onClose={() => setOpen(null)}>A 的内容</CentreDetailSheet>}
      {other && <CentreDetailSheet title="详情 B" closeLabel="关闭 B" onClose={() => setOther(false)}>B 的内容</CentreDetailSheet>}
    </main>
  );
}

describe('centre detail sheet', () => {
  it.each([
    ['its button', () => fireEvent.click(screen.getByRole('button', { name: '关闭详情' }))],
    ['Esc', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['its backdrop', () => fireEvent.pointerDown(screen.getByTestId('centre-detail'))],
  ])('moves focus to its close button and back to the opener when closed by %s', (_, closeIt) => {
    render(<Centre />);
    const opener = screen.getByRole('button', { name: '打开 A' });
    opener.focus();
    fireEvent.click(opener);
    const sheet = screen.getByRole('dialog', { name: '详情 A' });
    expect(sheet.closest('#main-workbench')).not.toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭详情' }));
    closeIt();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('opening another sheet closes the one that was open and keeps the focus', () => {
    render(<Centre />);
    const openA = screen.getByRole('button', { name: '打开 A' });
    openA.focus();
    fireEvent.click(openA);
    fireEvent.click(screen.getByRole('button', { name: '打开 B' }));
    expect(screen.queryByRole('dialog', { name: '详情 A' })).toBeNull();
    expect(screen.getByRole('dialog', { name: '详情 B' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭 B' }));
  });
});
