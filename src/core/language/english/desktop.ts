// The desktop window: external links, and the host's error texts that reach the page unchanged.
const desktop: Record<string, string> = {
  '只支持 HTTPS 链接': 'Only HTTPS links are supported',
  只支持HTTPS外部链接: 'Only external HTTPS links are supported',
  链接无效: 'The link is not valid',
  无法打开系统浏览器: 'Could not open the web browser',
  无法打开退出确认: 'Could not ask whether to quit',
  系统安全存储暂不可用: 'Secure storage is unavailable right now',
  '无法恢复登录，请重新登录': 'Could not restore your sign-in; please sign in again',
  登录凭证格式无效: 'The sign-in credential is not valid',
  '登录仅保留在当前窗口，系统安全存储暂不可用':
    'Secure storage is unavailable; you stay signed in only in this window',
  '本机登录清理未完成，请重试': 'Signing out on this device did not finish; try again',
  保存图片: 'Save picture',
  图片尺寸过大: 'The picture is too large',
  图片数据无效: 'The picture data is not valid',
  图片格式无效: 'The picture format is not valid',
  图片保存失败: 'The picture could not be saved',
  无法打开保存窗口: 'Could not open the save dialog',
};

export default desktop;
