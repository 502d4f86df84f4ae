import { asSentence } from '../displayText';
import { ERROR_TEXT } from './errors';
const BOOT_FAILED = 'Quor 启动遇到了一点问题，请重新打开试试。';

export const LOGIN_TEXT = {
  headline: '进入你的',
  headlineHighlight: '经营视图',
  intro: '连接企业上下文，查看与你相关的客户、商机、行动和待跟进事项。',
  features: [
    ['身份认证安全可信', 'Quor 仅在已认证身份下加载与你相关的经营上下文'],
    ['按角色加载经营范围', '只呈现与你相关的客户、商机、行动和判断对象'],
    ['关键更新先确认', '重要事实和行动变化会先在对话里说明清楚'],
  ] as const,
  footnote: '登录后仅显示你的经营范围 · 本地资料上传前由你确认',
  cardVersion: 'Quor 客户端 · v',
  title: '登录到 Quor',
  account: '账号',
  accountPlaceholder: '输入你的账号',
  password: '密码',
  passwordPlaceholder: '输入密码',
  submit: '登录',
  busy: '正在登录中...',
  footerVersion: 'Quor v',
  privacy: '隐私与权限',
  help: '帮助',
  fallbackError: '登录失败，请稍后重试。',
  signedOutWithProblem: (message: string) => `已退出登录，但退出时出了问题：${asSentence(message)}`,
  startFailed: (reason: string) => `${BOOT_FAILED}${reason ? `原因：${asSentence(reason)}` : ''}`,
} as const;

/** First matching row wins; the error text is searched for the key. */
export const LOGIN_ERROR_ROWS: ReadonlyArray<readonly [string[], string]> = [
  [['account_gateway_not_configured'], '当前版本尚未配置企业发现服务。'],
  [['account_gateway_not_found'], '没有找到对应的企业空间。'],
  [['account_gateway_disabled'], '该企业空间暂不可用，请联系管理员。'],
  [['account_gateway_migrating'], '该企业空间正在迁移，请稍后重试。'],
  [['account_gateway_rate_limited'], '查找请求过于频繁，请稍后重试。'],
  [['account_gateway_lookup_invalid'], '请输入有效的完整企业邮箱。'],
  [['account_gateway', 'deployment_gateway_profile_id_mismatch'], '暂时无法确认企业空间，请稍后重试。'],
  [['quor_version_too_old'], '当前 Quor 版本过低，请更新后重试。'],
  [['quor_version_too_new'], '企业服务暂不兼容当前 Quor 版本。'],
  [['deployment_identity_changed'], '企业服务身份已变化，请联系管理员确认。'],
  [['deployment_profile'], '企业服务配置未通过校验，请联系管理员。'],
  // The runtime shipped beside the program is not there: the install is incomplete (the core logs the path).
  [['Bundled Quor runtime Node.js is missing'], asSentence(ERROR_TEXT.installIncomplete)],
];

export const SETUP_TEXT = {
  kicker: '首次启动',
  title: '创建本地身份',
  name: '你的名字',
  namePlaceholder: '例如：小林',
  role: '你的角色',
  roles: ['创始人 / CEO', '高管 / 业务负责人', '销售 / 客户负责人', '产品 / 交付 / 运营', '其他'],
  unit: '经营单元 / 团队',
  unitDefault: '个人工作台',
  company: '本地项目 / 公司',
  companyDefault: '我的公司',
  prompt: '你希望 Quor 怎么配合你？',
  promptPlaceholder: '例如：我关心客户推进、现金流和团队行动闭环；回答尽量先给结论，再给依据和下一步。',
  submit: '创建并进入 Quor',
  nameRequired: '先填一下你的名字，Quor 会用它创建本地身份。',
  identityTitle: '本地身份',
  identityNote: '你的名字、角色和希望 Quor 怎么配合你，只保存在这台电脑上。Quor 用这份本地身份称呼你，并按你的角色和经营范围整理对话、材料和产出；登录后，企业上下文会加在这份身份之上。',
  foldersTitle: '将创建的项目文件夹',
  folderKind: { company: '本地项目 / 公司', unit: '经营单元 / 团队', personal: '你的个人文件夹' },
  folderNameMissing: '（填写名字后创建）',
  modelTitle: '托管模型',
  modelReady: '已可使用。',
  modelAfterLogin: '登录后即可使用。',
} as const;

export const FRAME_TEXT = {
  booting: '正在启动 Quor...',
  bootFailed: BOOT_FAILED,
} as const;
