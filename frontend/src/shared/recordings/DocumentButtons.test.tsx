// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DocumentButtons } from './MinutesView';
import { TitleEditor } from './TitleEditor';
import { runtimeText } from '../displayText';

afterEach(cleanup);

const flush = () => act(async () => { await Promise.resolve(); await Promise.resolve(); });

describe('downloading a document', () => {
  it('a cancelled choice goes back to 下载 without a line or a reveal button', async () => {
    const rec = { saveDocument: vi.fn(async () => null), revealSavedDocument: vi.fn() };
    render(<DocumentButtons rec={{ library: rec }} title="周会" kind="transcript" content="原文" />);
    fireEvent.click(screen.getByRole('button', { name: '下载' }));
    await flush();
    expect(rec.saveDocument).toHaveBeenCalledWith('周会(原文).txt', '原文');
    expect(screen.getByRole('button', { name: '下载' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('button', { name: '打开所在位置' })).toBeNull();
  });

  it('a saved file can be revealed; a failed reveal says so and offers a retry', async () => {
    const rec = {
      saveDocument: vi.fn(async () => '周会(纪要).md'),
      revealSavedDocument: vi.fn(async () => { throw new Error('下载文件已不存在，请重新下载'); }),
    };
    render(<DocumentButtons rec={{ library: rec }} title="周会" kind="note" content="# 纪要" />);
    fireEvent.click(screen.getByRole('button', { name: '下载' }));
    await flush();
    expect(screen.getByRole('button', { name: '已保存' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('已保存：周会(纪要).md');
    fireEvent.click(screen.getByRole('button', { name: '打开所在位置' }));
    await flush();
    expect(screen.getByRole('button', { name: '打开失败，重试' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('文件所在位置打开失败，请重试。');
  });
});

describe('the title editor', () => {
  it('Enter saves once, Esc cancels, and a refusal stays in the editor', async () => {
    const rename = vi.fn(async () => ({ ok: false, message: '会议标题不能为空' }));
    const onDone = vi.fn();
    render(<TitleEditor job={{ id: 'a', storedTitle: runtimeText('周会') }} rename={rename} onDone={onDone} />);
    const input = screen.getByRole('textbox', { name: '编辑会议标题' });
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await flush();
    expect(rename).toHaveBeenCalledWith('a', '');
    expect(screen.getByRole('alert').textContent).toBe('会议标题不能为空');
    expect(onDone).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(rename).toHaveBeenCalledTimes(1);
  });
});
