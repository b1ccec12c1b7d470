/*
 * Builds a list of macro release events from a fixed table, placed relative to a start time. Each
 * release is set some minutes from the start, at a Beijing wall time some days ahead, or on a New
 * York date. It is then rendered to JSON with dates, times and figures, and the list is sorted by
 * time. The seed only nudges the last digit of the previous and forecast figures. The civil-date
 * helpers convert between epoch milliseconds and calendar fields in UTC; beijing_time and
 * new_york_time shift by the zone's offset before converting.
 */
#include "news/macro_calendar.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "accounts/mailbox.h"
#include "core/clock.h"

namespace qv::svc {
namespace {

using json = nlohmann::json;

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr int64_t kBeijingOffsetMs = 8 * kHourMs;

// Days since the epoch for a civil date; the year is counted from March so the leap day falls
// last, and the epoch date itself gives 0.
int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 0 = Sunday.
int weekday(int64_t days) { return static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7); }

// The day of the month of the n-th Sunday (n from 1) of a month.
int nth_sunday(int year, int month, int n) {
    const int64_t first = days_from_civil(year, month, 1);
    // weekday adds 4 because day 0 was a Thursday. offset counts the days to the first Sunday: a
    // month starting on a Thursday (4) has its first Sunday on day 4 and its second on day 11.
    const int offset = (7 - weekday(first)) % 7;
    return 1 + offset + (n - 1) * 7;
}

// Two-digit zero-padded text, so 7 becomes 07.
std::string two(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

enum class When { FromStart, DayAt, Meeting };

// One release. Times are either an offset from the start minute, a Beijing wall time some
// days ahead, or (meetings) a New York date without a time.
struct Release {
    const char* title;
    const char* category;
    const char* importance;
    When when;
    int64_t offset = 0;  // FromStart: ms; DayAt: days; Meeting: New York days
    int hour = 0;
    int minute = 0;
    const char* status = "scheduled";
    std::optional<int64_t> pin_after_start;  // published: pinned until start + this
    const char* value_label = "";
    const char* previous = "";
    const char* forecast = "";
    const char* actual = "";
    const char* prediction = "";
    const char* period = "";
    const char* why = "";
};

const std::vector<Release>& releases() {
    // Rows fill the fields in order: title, category, importance, when, offset, hour, minute,
    // status, pin, label, previous, forecast, actual, prediction, period, why. Each row's position
    // from 1 becomes its id and source_url suffix and picks its seed bits in varied, so reordering
    // rows changes all three.
    static const std::vector<Release> table = {
        {"美国初请失业金人数", "就业", "medium", When::FromStart, -15 * kMinuteMs, 0, 0, "published", 4 * kHourMs,
         "人数（万）", "22.1", "22.5", "21.8", "", "上周", "反映劳动力市场的即时变化。"},
        {"美国ADP就业人数", "就业", "high", When::FromStart, -70 * kMinuteMs, 0, 0, "published", 2 * kHourMs,
         "人数（万）", "14.3", "15.0", "18.4", "", "上月", "通常被视为非农数据的先行参考。"},
        {"美国成屋销售总数年化", "地产", "medium", When::FromStart, -3 * kHourMs, 0, 0, "published", std::nullopt,
         "万户", "402", "398", "405", "", "上月", ""},
        {"美国零售销售月率", "消费", "high", When::FromStart, -2 * kHourMs, 0, 0, "scheduled", std::nullopt, "月率",
         "0.4%", "0.3%", "", "", "上月", "消费占美国经济的七成左右。"},
        {"美国耐用品订单月率", "制造业", "medium", When::FromStart, -25 * kHourMs, 0, 0, "scheduled", std::nullopt,
         "月率", "-1.2%", "0.8%", "", "", "上月", ""},
        {"美国ISM制造业PMI", "制造业", "high", When::FromStart, 30 * kMinuteMs, 0, 0, "scheduled", std::nullopt, "指数",
         "49.1", "49.5", "", "49.8", "上月", "荣枯线 50 以上代表扩张。"},
        {"美联储议息会议（首日）", "央行", "high", When::Meeting, -1, 0, 0, "scheduled", std::nullopt, "", "", "", "",
         "", "本次会议", ""},
        {"美联储议息会议（次日）", "央行", "high", When::Meeting, 0, 0, 0, "scheduled", std::nullopt, "", "", "", "",
         "", "本次会议", "会议结束后公布利率决议与经济预测。"},
        {"欧元区CPI年率终值", "通胀", "medium", When::DayAt, 1, 18, 0, "scheduled", std::nullopt, "年率", "2.4%",
         "2.3%", "", "", "上月", ""},
        {"美国CPI年率", "通胀", "high", When::DayAt, 1, 20, 30, "scheduled", std::nullopt, "年率", "3.1%", "2.9%", "",
         "3.0%", "上月", "通胀数据直接影响美联储的降息节奏。"},
        {"美国EIA原油库存", "能源", "medium", When::DayAt, 1, 23, 30, "scheduled", std::nullopt, "万桶", "-210", "-150",
         "", "", "上周", ""},
        {"日本央行利率决议", "央行", "high", When::DayAt, 2, 11, 0, "scheduled", std::nullopt, "利率", "0.50%", "0.50%",
         "", "", "本次会议", ""},
        {"美国PPI月率", "通胀", "high", When::DayAt, 2, 20, 30, "scheduled", std::nullopt, "月率", "0.2%", "0.3%", "",
         "", "上月", ""},
        {"美国核心PCE物价指数年率", "通胀", "high", When::DayAt, 3, 20, 30, "scheduled", std::nullopt, "年率", "2.8%",
         "2.7%", "", "2.7%", "上月", "美联储最关注的通胀指标。"},
        {"美国密歇根大学消费者信心指数", "消费", "medium", When::DayAt, 3, 22, 0, "scheduled", std::nullopt, "指数",
         "64.7", "65.2", "", "", "本月初值", ""},
        {"美国非农就业人数", "就业", "high", When::DayAt, 4, 20, 30, "scheduled", std::nullopt, "人数（万）", "14.3",
         "16.0", "", "", "上月", "就业强弱决定降息预期。"},
        {"美国失业率", "就业", "high", When::DayAt, 4, 20, 30, "scheduled", std::nullopt, "失业率", "4.1%", "4.1%", "",
         "", "上月", ""},
        {"美国GDP年化季率（终值）", "增长", "high", When::DayAt, 5, 20, 30, "scheduled", std::nullopt, "年化季率",
         "2.8%", "2.6%", "", "", "上季度", ""},
        {"美国JOLTs职位空缺", "就业", "medium", When::DayAt, 5, 22, 0, "scheduled", std::nullopt, "万个", "774", "760",
         "", "", "上月", ""},
        {"美联储利率决议", "央行", "high", When::DayAt, 6, 2, 0, "scheduled", std::nullopt, "利率上限", "4.50%",
         "4.25%", "", "4.25%", "本次会议", "利率路径决定全球风险资产的估值。"},
    };
    return table;
}

std::string varied(const char* text, uint64_t seed, size_t index) {
    // The seed moves the last digit of the forecast and previous figures a little.
    std::string value = text;
    if (value.empty()) return value;
    const auto last = value.find_last_of("0123456789");
    if (last == std::string::npos) return value;
    const int digit = value[last] - '0';
    // step is bit (index mod 48) of the seed, so a figure either stays or gains one in its last
    // digit. The digit wraps without carry: 22.1 becomes 22.2 but 14.9 becomes 14.0, and suffixes
    // such as % are kept.
    const int step = static_cast<int>((seed >> (index % 48)) % 2);
    value[last] = static_cast<char>('0' + (digit + step) % 10);
    return value;
}

// Empty text becomes JSON null, so absent figures appear as null rather than as empty strings.
json nullable(const std::string& value) { return value.empty() ? json(nullptr) : json(value); }

}  // namespace

// Splits ms into a UTC date, hour and minute. Years are counted from March inside 400-year eras,
// then the month is moved back to a January base, adding a year for January and February.
CivilTime civil_from_ms(int64_t ms) {
    const int64_t days = floor_div(ms, kDayMs);
    const int64_t in_day = ms - days * kDayMs;
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return {y, m, d, static_cast<int>(in_day / kHourMs), static_cast<int>(in_day % kHourMs / kMinuteMs)};
}

int64_t ms_from_civil(const CivilTime& time) {
    return days_from_civil(time.year, time.month, time.day) * kDayMs + time.hour * kHourMs + time.minute * kMinuteMs;
}

// Beijing has no daylight time, so a fixed eight-hour shift is enough.
CivilTime beijing_time(int64_t ms) { return civil_from_ms(ms + kBeijingOffsetMs); }

CivilTime new_york_time(int64_t ms) {
    // Daylight time from the second Sunday of March, 2:00 standard (7:00 UTC), to the first
    // Sunday of November, 2:00 daylight (6:00 UTC).
    const int year = civil_from_ms(ms).year;
    const int64_t begins = ms_from_civil({year, 3, nth_sunday(year, 3, 2), 7, 0});
    const int64_t ends = ms_from_civil({year, 11, nth_sunday(year, 11, 1), 6, 0});
    const bool daylight = ms >= begins && ms < ends;
    // Example: 12:00 UTC in July is daylight time, giving 08:00 in New York; in January it gives
    // 07:00.
    return civil_from_ms(ms - (daylight ? 4 : 5) * kHourMs);
}

std::string date_text(const CivilTime& time) {
    return std::to_string(time.year) + "-" + two(time.month) + "-" + two(time.day);
}

json macro_events(uint64_t seed, int64_t start_ms) {
    // A minute-aligned start, so FromStart releases and pin_until times fall on whole minutes.
    const int64_t start_minute = floor_div(start_ms, kMinuteMs) * kMinuteMs;
    struct Placed {
        int64_t order;
        json event;
    };
    std::vector<Placed> placed;
    size_t index = 0;
    for (const Release& release : releases()) {
        // Incremented first, so ids and the index passed to varied begin at 1.
        ++index;
        json event = {{"id", "macro-" + std::to_string(index)},
                      {"title", release.title},
                      {"category", release.category},
                      {"importance", release.importance},
                      {"status", release.status},
                      {"display_timezone", "America/New_York"},
                      {"value_label", nullable(release.value_label)},
                      {"period", nullable(release.period)},
                      {"why", nullable(release.why)},
                      {"source_name", "统计发布示例站"},
                      {"source_url", "https://data.example.org/releases/" + std::to_string(index)}};
        int64_t order = 0;
        if (release.when == When::Meeting) {
            // Meetings take New York's current date plus offset days, here the day before and the
            // day itself; they carry no time, so time and release_at are null.
            CivilTime day = new_york_time(start_ms);
            const CivilTime shifted =
                civil_from_ms(ms_from_civil({day.year, day.month, day.day, 0, 0}) + release.offset * kDayMs);
            event["source_date"] = date_text(shifted);
            event["date"] = date_text(shifted);
            event["date_cn"] = std::to_string(shifted.month) + "月" + std::to_string(shifted.day) + "日";
            event["time"] = nullptr;
            event["release_at"] = nullptr;
            // The sort key is that date's midnight read as UTC, which ranks a meeting among the
            // timed releases by its calendar day.
            order = ms_from_civil(shifted);
        } else {
            int64_t release_ms = start_minute + release.offset;
            if (release.when == When::DayAt) {
                const CivilTime today = beijing_time(start_ms);
                // Example: hour 20, minute 30 and offset 1 give 20:30 Beijing time on the next
                // Beijing day; minus eight hours that is 12:30 UTC.
                release_ms = ms_from_civil({today.year, today.month, today.day, release.hour, release.minute}) +
                             release.offset * kDayMs - kBeijingOffsetMs;
            }
            const CivilTime local = beijing_time(release_ms);
            event["date"] = date_text(local);
            event["date_cn"] = std::to_string(local.month) + "月" + std::to_string(local.day) + "日";
            event["time"] = two(local.hour) + ":" + two(local.minute);
            event["release_at"] = iso_time(release_ms);
            // Only published rows get a published_at, one minute after release, and a pin_until
            // when they define one.
            if (std::string(release.status) == "published") {
                event["published_at"] = iso_time(release_ms + kMinuteMs);
                if (release.pin_after_start) event["pin_until"] = iso_time(start_minute + *release.pin_after_start);
            }
            order = release_ms;
        }
        const std::string previous = varied(release.previous, seed, index);
        // forecast uses index + 7 so that its seed bit differs from the one used for previous.
        const std::string forecast = varied(release.forecast, seed, index + 7);
        event["previous"] = nullable(previous);
        event["forecast"] = nullable(forecast);
        event["actual"] = nullable(release.actual);
        event["prediction"] = nullable(release.prediction);
        json metrics = json::array();
        // Rows without a previous figure, such as the meetings, get an empty metrics array; the
        // label falls back to the title when value_label is empty.
        if (!previous.empty()) {
            metrics.push_back({{"indicator", release.title},
                               {"label", *release.value_label ? release.value_label : release.title},
                               {"previous", previous},
                               {"previous_source", "上期官方公布"},
                               {"forecast", nullable(forecast)},
                               {"forecast_source", "市场调查示例"},
                               {"actual", nullable(release.actual)},
                               {"actual_source", *release.actual ? json("统计发布示例站") : json(nullptr)},
                               {"prediction", nullable(release.prediction)},
                               {"prediction_source", *release.prediction ? json("实时预测模型示例") : json(nullptr)}});
        }
        event["metrics"] = std::move(metrics);
        placed.push_back({order, std::move(event)});
    }
    // stable_sort keeps table order for equal times, such as the two 20:30 releases four days
    // ahead.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.order < b.order; });
    json events = json::array();
    for (auto& entry : placed) events.push_back(std::move(entry.event));
    return events;
}

}  // namespace qv::svc
