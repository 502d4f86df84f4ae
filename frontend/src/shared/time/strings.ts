// Texts of the page's times, exactly as shown.
export const TIME_TEXT = {
  justNow: '刚刚',
  unconfirmed: '待确认',
  minutesAgo: (n: number) => `${n} 分钟前`,
  hoursAgo: (n: number) => `${n} 小时前`,
  // The work panel's and the notifications' ages, written without spaces.
  compact: {
    minutesAgo: (n: number) => `${n}分钟前`,
    hoursAgo: (n: number) => `${n}小时前`,
    daysAgo: (n: number) => `${n}天前`,
  },
  // To-dos by calendar day.
  day: {
    today: '今天',
    yesterday: '昨天',
    dayBefore: '前天',
    daysAgo: (n: number) => `${n}天前`,
    monthDay: (m: number, d: number) => `${m}月${d}日`,
    yearMonthDay: (y: number, m: number, d: number) => `${y}年${m}月${d}日`,
  },
};
