// Texts of the service client and the network bridges (shown through the forms' messages).
const network: Record<string, string> = {
  '请求超时，请重试': 'The request timed out. Please try again.',
  '服务器返回异常，请稍后重试': 'The server returned an unexpected answer. Please try again later.',
  '操作太频繁，稍后再试': 'Too many attempts. Please try again later.',
  '本次解盘未完成，请重试': 'This analysis did not finish. Please try again.',
  请求地址不支持: 'This address is not supported.',
  网络桥应答无效: 'The network bridge gave an invalid answer.',
  网络桥请求失败: 'The network bridge request failed.',
};

export default network;
