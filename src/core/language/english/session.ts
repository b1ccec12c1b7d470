// Sign-in, password reset and registration, and the session notices.
const session: Record<string, string> = {
  登录: 'Sign in',
  注册: 'Register',

  // The demo mailbox, shown when the client runs its own demo service.
  演示邮箱: 'Demo mailbox',
  收起演示邮箱: 'Hide demo mailbox',
  '本机演示服务不发送邮件，验证码和图形验证码答案显示在这里。':
    'The demo service on this computer sends no e-mail: its codes and picture answers appear here.',
  暂无消息: 'No messages yet',
  演示账户: 'Demo account',

  // Password and e-mail code sign-in, password reset.
  邮箱验证: 'E-mail verification',
  重置密码: 'Reset password',
  忘记密码: 'Forgot password',
  '忘记密码？': 'Forgot password?',
  // The notes around the masked address are matched as fragments: "验证码已发送至 ab***@x.com，5 分钟…".
  验证码已发送至: 'A code was sent to',
  '，5 分钟内有效。请检查收件箱和垃圾邮件。':
    '. It is valid for 5 minutes. Check your inbox and spam folder.',
  如果: 'If',
  '已注册，我们会发送重置密码验证码。请检查收件箱和垃圾邮件。':
    'is registered, we will send a password reset code. Check your inbox and spam folder.',
  '密码验证通过后，需接收邮箱验证码完成登录。':
    'After your password is checked, enter the code sent to your e-mail to finish signing in.',
  '通过注册邮箱验证身份，设置新密码。': 'Verify with your registered e-mail and set a new password.',
  邮箱: 'E-mail',
  密码: 'Password',
  邮箱验证码: 'E-mail code',
  新密码: 'New password',
  确认新密码: 'Confirm new password',
  图形验证码: 'Picture code',
  '加载中…': 'Loading…',
  重新加载: 'Reload',
  '验证中…': 'Verifying…',
  验证并登录: 'Verify and sign in',
  确认重置密码: 'Confirm reset',
  '正在验证并发送…': 'Verifying and sending…',
  验证并获取登录验证码: 'Verify and get a sign-in code',
  获取重置密码验证码: 'Get a password reset code',
  重新发送验证码: 'Resend code',
  秒后可重发: 's until you can resend',
  '修改邮箱 / 返回': 'Change e-mail / Back',
  返回登录: 'Back to sign-in',
  '验证码可能已过期，请重新获取；最终以服务器验证为准。':
    'The code may have expired; request a new one. The server decides whether it is still valid.',
  验证码剩余: 'Code expires in',
  '图形验证码加载失败，请点右侧重试': 'The picture code could not be loaded; click it to try again',
  请输入正确的注册邮箱: 'Enter the e-mail address you registered with',
  请输入密码: 'Enter your password',
  '请输入图中的 4 位数字验证码': 'Enter the 4 digits shown in the picture',
  '请输入 6 位邮箱验证码': 'Enter the 6-digit code from your e-mail',
  '密码需 8–128 位': 'The password needs 8–128 characters',
  两次输入的密码不一致: 'The two passwords do not match',
  '登录未完成，请重新验证': 'Sign-in was not completed; verify again',
  '密码已重置，原有登录会话已失效，请使用新密码登录':
    'Your password was reset and earlier sessions were signed out. Sign in with the new password',
  '已请求重新发送，请使用最新一封邮件中的验证码':
    'A new code was requested; use the code in the latest e-mail',
  '验证服务正在更新，请刷新页面或更新客户端后重试':
    'The verification service is being updated; reload the page or update the app and try again',

  // Registration.
  '用户名（3-30 个字符）': 'User name (3–30 characters)',
  '密码（8–128 位）': 'Password (8–128 characters)',
  确认密码: 'Confirm password',
  '看不清？点我换一张': 'Hard to read? Click for another one',
  重新加载图形验证码: 'Reload the picture code',
  '验证码 · 60秒': 'Code · 60 s',
  '发送中…': 'Sending…',
  '重新发送(': 'Resend (',
  发送验证码: 'Send code',
  '邀请码（选填）': 'Invitation code (optional)',
  '邀请码选填，不填写也可注册。': 'The invitation code is optional; you can register without one.',
  不使用邀请码: 'Do not use an invitation code',
  我已阅读并同意: 'I have read and agree to',
  '《用户协议》': 'the Terms of Use',
  与: 'and',
  '《隐私政策》': 'the Privacy Policy',
  '注册中…': 'Registering…',
  '验证码加载失败，请检查网络': 'The picture code could not be loaded; check your network',
  '邮箱验证码已过期，请重新发送。': 'The e-mail code has expired; send a new one.',
  请先填写正确的邮箱: 'Enter a valid e-mail address first',
  '请先填写图中的 4 位数字验证码': 'Enter the 4 digits shown in the picture first',
  '验证码已发送，': 'Code sent, valid for ',
  ' 秒内有效': ' seconds',
  发送失败: 'Sending failed',
  邮箱格式不正确: 'The e-mail address is not valid',
  '用户名需要 3-30 个字符': 'The user name needs 3–30 characters',
  '请先勾选同意《用户协议》与《隐私政策》': 'Please agree to the Terms of Use and the Privacy Policy first',
  注册失败: 'Registration failed',
  注册成功: 'Registered',
  '邮箱验证码错误或已过期，请重新发送': 'The e-mail code is wrong or has expired; send a new one',
  '已清除邀请码，可直接注册': 'The invitation code was removed; you can register without it',

  // Session notices.
  '无法恢复设备登录状态，请重新登录。':
    'Could not restore your sign-in on this device. Please sign in again.',
  '已登录，但设备安全存储未能保存登录状态；关闭应用后可能需要重新登录。':
    "Signed in, but this device's secure storage could not keep the sign-in; you may need to sign in again after closing the app.",
  '已退出。设备安全存储清理失败，请清除应用数据后重新登录。':
    "Signed out. This device's secure storage could not be cleared; clear the app's data before signing in again.",
};

export default session;
