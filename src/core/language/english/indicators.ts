// Texts of the indicator choice and parameter fields.
const indicators: Record<string, string> = {
  '最多显示3个副图，请先关闭一个': 'At most 3 sub-charts can be shown; close one first',
  周期: 'Period',
  周期1: 'Period 1',
  周期2: 'Period 2',
  周期3: 'Period 3',
  倍数: 'Multiplier',
  快线: 'Fast',
  慢线: 'Slow',
  信号: 'Signal',
  周期N: 'Period N',
  K平滑: 'K smoothing',
  D平滑: 'D smoothing',
};

export default indicators;
