#include "news/news_desk.h"

#include <algorithm>
#include <array>

namespace qv::svc {
namespace {

using json = nlohmann::json;

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kLateIndexedMs = 26 * kHourMs;  // an old story the desk picked up late
constexpr int64_t kEmbargoMs = 2 * kHourMs;       // a publisher's time stamp ahead of the clock (one cycle)
constexpr int64_t kHostileLeadMs = 60'000;

enum class Timing { Normal, LateIndexed, FutureDated };

// One story kind of the cycle. "{n}" in a title or summary becomes a figure of the cycle.
struct Story {
    const char* topic;
    int publisher;
    const char* title;
    const char* summary;
    const char* link;  // fixed link (both reports of one story), else empty: one per article
    std::vector<const char*> coins;
    const char* family = "";
    Timing timing = Timing::Normal;
    bool related = false;
};

const std::array<const char*, 6> kPublishers = {"链闻速递", "区块日报", "币界观察",
                                                "深链财经", "星球快报", "Token Daily"};
const std::array<const char*, 6> kHosts = {"news.example.com", "www.example.org", "daily.example.net",
                                           "example.com",      "www.example.net", "tokendaily.example.org"};

const std::vector<Story>& stories() {
    static const std::vector<Story> table = {
        {"exchange",
         0,
         "Kepler 交易所本周上线{n}个永续合约交易对",
         "新合约覆盖多条公链的热门代币，首周手续费减半。",
         "",
         {}},
        {"price",
         1,
         "比特币短线拉升，24小时成交额增至{n}亿美元",
         "买盘集中在亚洲交易时段，衍生品资金费率同步走高。",
         "",
         {"BTC"}},
        {"project",
         0,
         "稳定币发行方 Tessera 公布第{n}期储备审计",
         "审计报告显示储备资产以短期国债和现金为主，覆盖率超过100%。",
         "https://www.example.com/news/tessera-reserve-audit?utm_source=feed&utm_medium=rss&utm_campaign=daily",
         {"USDT", "ETH"}},
        {"project",
         2,
         "以太坊二层网络 Arcadia 完成主网升级，手续费下降{n}%",
         "升级引入新的数据压缩方案，交易确认时间同步缩短。",
         "",
         {"ETH"},
         "",
         Timing::Normal,
         true},
        {"regulation",
         3,
         "新加坡金管局发布数字资产服务商牌照新规",
         "新规要求服务商隔离客户资产，并定期提交独立审计报告。",
         "",
         {"BTC"},
         "",
         Timing::LateIndexed},
        {"macro",
         4,
         "美元指数走弱，风险资产情绪回暖",
         "美元指数跌至近两周低位，加密资产与科技股同步走强。",
         "",
         {"BTC"}},
        {"project",
         1,
         "Tessera 储备审计报告出炉：储备覆盖率{n}%",
         "第三方机构确认储备资产足额，报告同时披露了托管机构名单。",
         "https://example.com/news/tessera-reserve-audit?fbclid=IwAR0demo",
         {"USDT"}},
        {"regulation",
         5,
         "香港证监会就虚拟资产质押服务征求意见",
         "咨询文件提出质押服务须由持牌平台提供，并向用户充分披露风险。",
         "",
         {"ETH"}},
        {"roundup",
         2,
         "加密早报：比特币高位震荡，山寨币走势分化",
         "隔夜市场波动收窄，资金继续向头部资产集中。",
         "",
         {"BTC"}},
        {"security",
         3,
         "Zephyr 协议遭黑客攻击，损失约{n}万美元",
         "攻击者利用价格预言机缺陷反复借贷，协议已暂停部分市场。",
         "",
         {"ETH"},
         "",
         Timing::Normal,
         true},
        {"product", 4, "Orbit 钱包推出多签托管功能", "新功能支持自定义签名门槛，面向团队和机构用户开放。", "", {}},
        {"project",
         5,
         "Solaris 基金会公布生态激励计划第二阶段细节",
         "第二阶段将重点支持开发者工具和跨链基础设施项目。",
         "",
         {"SOL"}},
        {"project",
         0,
         "去中心化交易所 Marina 上线限价单功能",
         "限价单由链下撮合、链上结算，首月免收挂单手续费。",
         "",
         {"SOL"}},
        {"security",
         1,
         "Zephyr 协议遭黑客攻击后暂停存取款，团队称正在追踪资金",
         "团队已联系多家交易所冻结可疑资金，并承诺公布复盘报告。",
         "",
         {"ETH"}},
        {"exchange",
         2,
         "Kepler 交易所发布月度储备证明",
         "储备证明采用默克尔树验证，用户可自行核对账户余额。",
         "",
         {"BTC"}},
        {"price",
         3,
         "以太坊突破日内高点，合约持仓量升至{n}亿美元",
         "空头回补推动价格上行，资金费率转正。",
         "",
         {"ETH"}},
        {"project",
         4,
         "Nova 交易所启动第{n}轮平台币回购",
         "本轮回购资金来自上季度交易手续费收入。",
         "",
         {"BNB"},
         "nova:buyback-round"},
        {"onchain",
         5,
         "链上数据：巨鲸地址过去24小时增持{n}枚比特币",
         "增持主要来自交易所提币，长期持有者占比继续上升。",
         "",
         {"BTC"}},
        {"regulation",
         0,
         "法国议员提案对比特币和稳定币收益征税",
         "提案建议对未实现收益按年计税，业内担忧影响长期持有者。",
         "",
         {"BTC"}},
        {"macro",
         1,
         "美债收益率回落，市场押注年内降息",
         "十年期美债收益率下行，利率期货显示降息概率上升。",
         "",
         {"BTC"}},
        {"security",
         2,
         "Zephyr 协议再次遭黑客攻击？团队回应系旧漏洞误报",
         "团队表示新报告描述的是已修复的旧问题，资金未受影响。",
         "",
         {"ETH"}},
        {"project",
         3,
         "跨链桥 Lumen 完成安全审计并恢复运行",
         "审计覆盖合约和中继节点，跨链额度将分阶段恢复。",
         "",
         {"XRP"}},
        {"project",
         4,
         "狗狗币社区发布年度开发路线图",
         "路线图包括节点性能优化、钱包体验改进和社区资助计划。",
         "",
         {"DOGE"}},
        {"security",
         5,
         "安全机构披露钓鱼攻击新手法，已有用户资产被盗",
         "攻击者伪造空投页面诱导授权，建议用户定期检查授权记录。",
         "",
         {}},
        {"project",
         0,
         "Nova 交易所公布回购销毁结果",
         "本轮回购的平台币已全部销毁，流通量降至历史低位。",
         "",
         {"BNB"},
         "nova:buyback-round"},
        {"project", 1, "BNB 链完成硬分叉升级", "升级后区块时间缩短，节点运营方需在一周内完成版本更新。", "", {"BNB"}},
        {"regulation",
         2,
         "法国拟议的比特币与稳定币税收方案引发业界反对",
         "多家行业协会联名致信议会，认为方案将推动资本外流。",
         "",
         {"BTC", "USDC"}},
        {"excluded", 3, "赞助内容：Web3 开发者大会门票开售", "大会将于下月举行，早鸟票限量发售。", "", {}},
        {"exchange",
         4,
         "Kepler 交易所预告今晚进行系统维护",
         "维护期间充提暂停，合约交易不受影响。",
         "",
         {"BTC"},
         "",
         Timing::FutureDated},
        {"regulation",
         5,
         "美国参议院银行委员会将审议稳定币法案",
         "法案要求稳定币发行方持有足额储备并接受联邦监管。",
         "",
         {"USDC", "BTC"}},
    };
    return table;
}

const std::array<const char*, 10> kSentences = {
    "据公开信息，相关方表示将在后续公告中披露更多细节，并邀请第三方机构参与核查。",
    "市场人士认为，这一进展可能影响短期交易情绪，但长期影响仍需结合更多数据观察。",
    "链上数据显示，相关地址在过去二十四小时内的资金流动较此前一周明显增加。",
    "分析人士提醒，投资者应以官方渠道发布的信息为准，警惕社交平台上的不实传言。",
    "部分社区成员在社交平台上表达了关注，并呼吁项目方进一步提高信息披露的透明度。",
    "截至发稿时，相关代币价格波动有限，成交量较前一个交易日有所上升。",
    "行业观察者指出，类似事件在过去一年中多次出现，监管机构对此的关注度持续提升。",
    "项目方表示，用户资产安全始终是首要任务，后续将公布完整的复盘报告和改进计划。",
    "多家做市商表示将继续提供流动性，并根据市场变化调整报价区间和风险参数。",
    "研究机构的报告认为，基础设施的完善将逐步降低普通用户参与链上活动的门槛。",
};

uint64_t mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

std::string replace_figure(std::string text, int64_t figure) {
    const auto at = text.find("{n}");
    if (at != std::string::npos) text.replace(at, 3, std::to_string(figure));
    return text;
}

std::string slot_id(int64_t slot) { return "c" + std::to_string(slot); }

std::optional<int64_t> slot_of(const std::string& id) {
    if (id.size() < 2 || id.size() > 16 || id[0] != 'c') return std::nullopt;
    int64_t slot = 0;
    for (size_t i = 1; i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return std::nullopt;
        slot = slot * 10 + (id[i] - '0');
    }
    if (id[1] == '0') return std::nullopt;  // one spelling per slot
    return slot;
}

std::string hostile_id(int64_t start_ms) { return "h" + std::to_string(start_ms / 60'000); }

}  // namespace

NewsDesk::NewsDesk(uint64_t seed, int64_t start_ms, bool hostile_texts)
    : m_seed(seed), m_start_ms(start_ms), m_hostile(hostile_texts) {}

Article NewsDesk::article_for_slot(int64_t slot) const {
    const auto& table = stories();
    const int kind = static_cast<int>(slot % kNewsCycle);
    const Story& story = table[static_cast<size_t>(kind)];
    const uint64_t hash = mix(m_seed ^ mix(static_cast<uint64_t>(slot)));
    const int64_t figure = 2 + static_cast<int64_t>(hash % 97);
    const int64_t indexed_ms = slot * kNewsSlotMs;

    Article article;
    article.id = slot_id(slot);
    article.kind = kind;
    article.title = replace_figure(story.title, figure);
    article.summary = replace_figure(story.summary, figure);
    article.topic = story.topic;
    article.source = kPublishers[static_cast<size_t>(story.publisher)];
    article.url = *story.link ? std::string(story.link)
                              : "https://" + std::string(kHosts[static_cast<size_t>(story.publisher)]) + "/articles/" +
                                    article.id;
    article.published_ms = indexed_ms;
    if (story.timing == Timing::LateIndexed) article.published_ms -= kLateIndexedMs;
    if (story.timing == Timing::FutureDated) article.published_ms += kEmbargoMs;
    for (const char* coin : story.coins) article.coins.emplace_back(coin);
    article.event_family = story.family;
    if (story.related) {
        const size_t other = static_cast<size_t>(story.publisher + 1) % kPublishers.size();
        article.related_sources.push_back({"https://" + std::string(kHosts[other]) + "/follow-up/" + article.id,
                                           kPublishers[other], article.title + "（跟进）", article.summary,
                                           indexed_ms - 10 * 60'000});
    }
    return article;
}

Article NewsDesk::hostile_article() const {
    const std::string markup =
        "<img src=x onerror=\"window.__qvPwned=1\"><script>window.__qvPwned=1</script>"
        "<a href=\"javascript:window.__qvPwned=1\">点此</a>";
    Article article;
    article.id = hostile_id(m_start_ms);
    article.title = markup + "\u202E标题\u0007测试\u2066反向";
    article.summary = "摘要" + markup + "\u202D\u0008结束";
    article.source = "<b onmouseover=\"window.__qvPwned=1\">来源</b>";
    article.url = "javascript:window.__qvPwned=1";
    article.topic = "security";
    article.published_ms = m_start_ms - kHostileLeadMs;
    article.coins = {"BTC"};
    article.related_sources = {
        {"https://user:pass@example.com/leak", "凭据链接", "带凭据的报道", "", article.published_ms},
        {"javascript:window.__qvPwned=1", "<i>脚本</i>", "<script>window.__qvPwned=1</script>", "",
         article.published_ms},
    };
    article.hostile = true;
    return article;
}

bool newer_first(const Article& a, const Article& b) {
    if (a.published_ms != b.published_ms) return a.published_ms > b.published_ms;
    return a.id < b.id;
}

std::vector<Article> NewsDesk::newest(int64_t now_ms, int count) const {
    std::vector<Article> articles;
    const int64_t last = now_ms / kNewsSlotMs;
    for (int64_t slot = last; slot > last - count; --slot) articles.push_back(article_for_slot(slot));
    if (m_hostile && now_ms >= m_start_ms - kHostileLeadMs) articles.push_back(hostile_article());
    std::sort(articles.begin(), articles.end(), newer_first);
    return articles;
}

std::optional<Article> NewsDesk::find(const std::string& id, int64_t now_ms) const {
    if (m_hostile && id == hostile_id(m_start_ms)) return hostile_article();
    const auto slot = slot_of(id);
    constexpr int64_t kKeptSlots = 30LL * 24 * 15;  // 30 days of four-minute slots
    if (!slot || *slot > now_ms / kNewsSlotMs || *slot <= now_ms / kNewsSlotMs - kKeptSlots) return std::nullopt;
    return article_for_slot(*slot);
}

json NewsDesk::detail(const Article& article) {
    const uint64_t hash = mix(m_seed ^ mix(std::hash<std::string>{}(article.id)));
    std::vector<std::string> paragraphs = {article.summary};
    const size_t count = 3 + hash % 8;  // 3 to 10 paragraphs
    for (size_t i = 1; i < count; ++i) {
        paragraphs.push_back(std::string(kSentences[(hash + i * 3) % kSentences.size()]) +
                             kSentences[(hash + i * 7 + 1) % kSentences.size()]);
    }
    std::string content;
    const bool one_block = article.kind == kOneBlockKind && !article.hostile;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) content += one_block ? "" : "\n\n";
        content += paragraphs[i];
    }
    if (one_block) {
        for (size_t i = 0; i < kSentences.size(); ++i) content += kSentences[i];
    }
    bool preparing = false;
    if (article.kind == kPreparingKind && !article.hostile) preparing = m_read.insert(article.id).second;
    if (preparing) content = article.summary;
    if (article.hostile) content = article.summary + "\n\n" + article.title + "\n\n第二段\u202E仍是文本";

    // The one publisher that writes in English: its texts come translated.
    const bool foreign = article.source == kPublishers.back();
    json related = json::array();
    related.push_back({{"url", article.url},
                       {"source", article.source},
                       {"title", article.title},
                       {"summary", article.summary},
                       {"published_ms", article.published_ms}});
    for (const auto& source : article.related_sources) {
        related.push_back({{"url", source.url},
                           {"source", source.source},
                           {"title", source.title},
                           {"summary", source.summary},
                           {"published_ms", source.published_ms}});
    }
    return {{"id", article.id},
            {"kind", "crypto"},
            {"title", article.title},
            {"content", content},
            {"source", article.source},
            {"topic", article.topic},
            {"published_ms", article.published_ms},
            {"translated", foreign},
            {"native_chinese", !foreign},
            {"content_status", preparing ? "preparing" : "ready"},
            {"content_kind", preparing ? "summary" : "full"},
            {"url", article.url},
            {"revision", 1},
            {"related_sources", std::move(related)}};
}

json article_json(const Article& article) {
    json related = json::array();
    for (const auto& source : article.related_sources) {
        related.push_back({{"url", source.url},
                           {"source", source.source},
                           {"title", source.title},
                           {"summary", source.summary},
                           {"published_ms", source.published_ms}});
    }
    json item = {{"id", article.id},
                 {"title", article.title},
                 {"summary", article.summary},
                 {"source", article.source},
                 {"url", article.url},
                 {"topic", article.topic},
                 {"published_ms", article.published_ms},
                 {"related_sources", std::move(related)},
                 {"coins", article.coins},
                 {"revision", 1}};
    if (!article.event_family.empty()) item["event_family"] = article.event_family;
    return item;
}

}  // namespace qv::svc
