// The demo news desk: crypto news articles on a fixed schedule, one per slot, each computed
// from its slot number and the seed alone, so lists move with the clock while an article's
// id and text never change. A cycle of story kinds repeats every 30 slots, which puts every
// kind (the same story from two publishers, a hacked protocol reported twice and once more
// as a "repeat", a long-running story, late-indexed and future-dated items …) into every
// newest-30 list.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::svc {

struct RelatedSource {
    std::string url;
    std::string source;
    std::string title;
    std::string summary;
    int64_t published_ms = 0;
};

struct Article {
    std::string id;
    std::string title;
    std::string summary;
    std::string source;
    std::string url;
    std::string topic;
    int64_t published_ms = 0;
    std::vector<std::string> coins;
    std::vector<RelatedSource> related_sources;
    std::string event_family;  // empty: none
    int kind = 0;              // the story kind (slot within the cycle)
    bool hostile = false;
};

inline constexpr int64_t kNewsSlotMs = 4 * 60'000;
inline constexpr int kNewsCycle = 30;
inline constexpr int kPreparingKind = 11;  // the story whose first read is still being translated
inline constexpr int kOneBlockKind = 22;   // the story whose text comes without blank lines

class NewsDesk {
public:
    // `start_ms` places the hostile article (test setting) just before the service started.
    NewsDesk(uint64_t seed, int64_t start_ms, bool hostile_texts);

    // The articles of the newest `count` slots indexed at `now_ms` (plus the hostile one),
    // newest `published_ms` first, ties by id.
    std::vector<Article> newest(int64_t now_ms, int count) const;
    // An article by id that is indexed at `now_ms`; none for anything else.
    std::optional<Article> find(const std::string& id, int64_t now_ms) const;
    // The full text answer of an article. The first read of the preparing story is "preparing".
    nlohmann::json detail(const Article& article);

private:
    Article article_for_slot(int64_t slot) const;
    Article hostile_article() const;

    uint64_t m_seed;
    int64_t m_start_ms;
    bool m_hostile;
    std::set<std::string> m_read;  // ids of preparing stories already read once
};

nlohmann::json article_json(const Article& article);
// Newest first by `published_ms`, ties by id (as text).
bool newer_first(const Article& a, const Article& b);

}  // namespace qv::svc
