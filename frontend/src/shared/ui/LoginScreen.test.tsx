// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loginErrorText, stripCjk } from '../login';
import { LoginScreen } from './LoginScreen';

afterEach(cleanup);

describe('login error mapping', () => {
  it.each([
    ['account_gateway_not_configured', '当前版本尚未配置企业发现服务。'],
    ['{"code":"account_gateway_rate_limited","message":"x"}', '查找请求过于频繁，请稍后重试。'],
    ['account_gateway_unexpected', '暂时无法确认企业空间，请稍后重试。'],
    ['deployment_gateway_profile_id_mismatch', '暂时无法确认企业空间，请稍后重试。'],
    ['quor_version_too_old', '当前 Quor 版本过低，请更新后重试。'],
    ['deployment_profile_invalid', '企业服务配置未通过校验，请联系管理员。'],
    ['Bundled Quor runtime Node.js is missing: /opt/quor/resources/node/node', 'Quor 没有安装完整，请重新安装 Quor 后再试。'],
    ['密码错误', '密码错误'],
    ['', '登录失败，请稍后重试。'],
  ])('%j → %s', (error, shown) => {
    expect(loginErrorText(error)).toBe(shown);
    expect(loginErrorText(new Error(error))).toBe(shown);
  });

  it('strips CJK ideographs from the account', () => {
    expect(stripCjk('ann张\u3400.li\uF900@corp.cn')).toBe('ann.li@corp.cn');
  });
});

describe('login screen', () => {
  function setup(onLogin = vi.fn(async () => {})) {
    render(<LoginScreen onLogin={onLogin} />);
    const account = screen.getByPlaceholderText('输入你的账号') as HTMLInputElement;
    const password = screen.getByPlaceholderText('输入密码') as HTMLInputElement;
    const button = screen.getByRole('button', { name: /登录/ }) as HTMLButtonElement;
    return { onLogin, account, password, button };
  }

  it('keeps only Latin letters when Chinese is typed and disables the button until both fields are filled', () => {
    const { account, password, button } = setup();
    expect(button.disabled).toBe(true);
    fireEvent.change(account, { target: { value: '王ann' } });
    expect(account.value).toBe('ann');
    fireEvent.change(password, { target: { value: 'pw' } });
    expect(button.disabled).toBe(false);
  });

  it('Enter submits, but not while an input method is composing', async () => {
    const { onLogin, account, password } = setup();
    fireEvent.change(account, { target: { value: 'ann' } });
    fireEvent.change(password, { target: { value: 'pw' } });
    fireEvent.keyDown(password, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(password, { key: 'Enter', isComposing: true });
    expect(onLogin).not.toHaveBeenCalled();
    fireEvent.keyDown(account, { key: 'Enter', keyCode: 13 });
    await waitFor(() => expect(onLogin).toHaveBeenCalledWith('ann', 'pw'));
  });

  it('shows the mapped error under the fields and keeps their values', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { account, password, button } = setup(vi.fn(async () => { throw 'account_gateway_not_found'; }));
    fireEvent.change(account, { target: { value: 'ann' } });
    fireEvent.change(password, { target: { value: 'pw' } });
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByTestId('login-error').textContent).toBe('没有找到对应的企业空间。'));
    expect(account.value).toBe('ann');
    expect(error).toHaveBeenCalledWith('[login] 登录流程失败:', 'account_gateway_not_found');
    error.mockRestore();
  });
});
