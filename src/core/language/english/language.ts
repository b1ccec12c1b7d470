// The language setting, and rows the English pattern rules lean on.
const language: Record<string, string> = {
  语言: 'Language',
  '更改界面语言，历史解盘、新闻和个人内容保留原文':
    'Changes the interface language; past analyses, news and personal content stay in their original language',
  界面语言: 'Interface language',
  '语言资源加载失败，请重试': 'Language resources could not be loaded; please try again',
  // Language names stay in their own writing.
  繁體中文: '繁體中文',
  // "近<n>小时" reads "Last <n> h" by rule; a single hour reads better whole.
  近1小时: 'Last hour',
  成交额: 'Turnover',
};

export default language;
