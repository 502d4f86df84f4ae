// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { normalizeCommandError } from '../errors';
import { ShareDialog } from './ShareDialog';
import { NOTE_ROW_TEXT } from './strings';

afterEach(cleanup);

describe('分享给同事 failing', () => {
  // [case, the core's rejection, where the dialog is opened, shown]
  it.each([
    ['a code only, in the library', '{"code":"share_failed","message":""}', undefined, '未知错误'],
    ['a code only, from a conversation', '{"code":"share_failed","message":""}', NOTE_ROW_TEXT.shareFailed, '分享没有完成，请稍后再试。'],
    ['the runtime\'s message, from a conversation', '{"code":"share_failed","message":"收件人不存在：王五"}', NOTE_ROW_TEXT.shareFailed, '收件人不存在：王五'],
  ])('%s', async (_name, raw, failedText, shown) => {
    for (const rejection of [raw, normalizeCommandError(raw)]) {
      render(<ShareDialog title="周会" share={() => Promise.reject(rejection)} onDone={() => {}} onClose={() => {}} failedText={failedText} />);
      fireEvent.change(screen.getByRole('textbox'), { target: { value: '王五' } });
      fireEvent.click(screen.getByRole('button', { name: '确认分享' }));
      expect((await screen.findByRole('alert')).textContent).toBe(shown);
      cleanup();
    }
  });
});
