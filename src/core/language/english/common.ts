// Texts shared across the interface.
const common: Record<string, string> = {
  首页: 'Home',
  聪明钱: 'Smart Money',
  解盘: 'Analysis',
  我的: 'Me',
  自选: 'Watchlist',
  正在发生: "What's happening",
  重点快讯: 'Top stories',
  宏观日历: 'Economic calendar',
  待公布: 'Pending release',
  分钟前: ' min ago',
  暂时无法连接账户: 'Could not connect to your account',
  简体中文: '简体中文',
};

export default common;
