// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { SetupScreen } from './SetupScreen';

afterEach(cleanup);

describe('set-up screen', () => {
  it('explains the local identity and lists the folders it will create, following the form', () => {
    render(<SetupScreen modelConfigured={false} onSubmit={async () => {}} />);
    expect(screen.getByText('本地身份')).toBeTruthy();
    const folders = () => [...screen.getByTestId('setup-folders').querySelectorAll('li')].map((li) => li.textContent);
    expect(folders()).toEqual(['本地项目 / 公司 我的公司', '经营单元 / 团队 个人工作台', '你的个人文件夹 （填写名字后创建）']);
    fireEvent.change(screen.getByPlaceholderText('例如：小林'), { target: { value: ' 林岚 ' } });
    fireEvent.change(screen.getByDisplayValue('我的公司'), { target: { value: '远航物流' } });
    fireEvent.change(screen.getByDisplayValue('个人工作台'), { target: { value: '  ' } });
    expect(folders()).toEqual(['本地项目 / 公司 远航物流', '经营单元 / 团队 个人工作台', '你的个人文件夹 林岚']);
    expect(screen.getByText('登录后即可使用。')).toBeTruthy();
  });
});
