// Texts of the candle loader and the chart's candle source.
const candles: Record<string, string> = {
  '行情数据格式异常，请重试': 'Malformed market data, please retry',
  '行情暂未更新，点击重试': 'Market data not updated, click to retry',
  K线加载失败: 'Candles failed to load',
  请求数据: 'requesting data',
  校验数据: 'checking data',
  K线落图: 'drawing candles',
  点击重试: 'click to retry',
  未知错误: 'unknown error',
  '正在加载历史 K 线…': 'Loading earlier candles…',
  '历史暂未更新 · 重试': 'History not updated · Retry',
  已到当前历史边界: 'Start of available history',
  指标更新中: 'Updating indicators',
  实时行情: 'Live',
  更新于: 'Updated',
  连接行情中: 'Connecting to market data',
  行情暂未更新: 'Market data not updated',
  行情更新中: 'Updating market data',
  连接更新中: 'Connecting',
  正在加载: 'Loading',
  '盘面…': 'market…',
  '切换中 · 当前图表': 'Switching · current chart',
};

export default candles;
