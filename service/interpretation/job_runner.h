// Runs interpretation requests on the main loop as paced steps, apart from the connection
// that asked: a client going away ends its stream, not the job, and a repeat of the request
// id follows the same job. The outcome is kept in the request store for receipts and repeats.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <vector>

#include "core/console.h"
#include "glib_ptr.h"
#include "http/api.h"
#include "interpretation/request_store.h"

namespace qv::svc {

struct JobSettings {
    int64_t pace_ms = 600;
    std::optional<int64_t> drop_stream_after;  // test setting: cut streams after N progress records
    std::optional<int64_t> drop_answer_after;  // test setting: cut streams after N answer deltas
};

class Job;

struct JobStep {
    std::function<void(Job&)> run;
    int64_t paces = 1;  // the wait after the step
};

class JobRunner;

class Job {
public:
    const RequestKey& key() const { return m_key; }
    // A "progress" or "answer_delta" record for every follower that streams.
    void emit(json record);
    void emit_progress(const char* phase);
    // Runs `steps` before the remaining ones.
    void insert_next(std::vector<JobStep> steps);
    void complete(json result);
    // `failure` is the in-band failure object every follower receives.
    void fail(json failure);
    bool done() const { return m_done; }

private:
    friend class JobRunner;
    struct Follower {
        StreamChannel channel;
        bool progress = false;
        int64_t progress_sent = 0;
        int64_t deltas_sent = 0;
    };
    Job(JobRunner& runner, RequestKey key, std::vector<JobStep> steps);
    void finish(RequestState state, json outcome);

    JobRunner& m_runner;
    RequestKey m_key;
    std::deque<JobStep> m_steps;
    std::vector<json> m_records;
    std::map<int64_t, Follower> m_followers;
    int64_t m_next_follower = 1;
    bool m_done = false;
    GSourcePtr m_timer;
};

class JobRunner {
public:
    JobRunner(RequestStore& requests, const Console& console, JobSettings settings, std::function<int64_t()> clock);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts a job for a request already recorded as pending; its first step runs from the
    // main loop, never inside this call.
    void start(RequestKey key, std::vector<JobStep> steps);
    bool running(const RequestKey& key) const;
    // The answer that follows a running job: NDJSON records so far and as they come, then the
    // result record (`progress`), or the outcome as one JSON body once it is known.
    Response follow(const RequestKey& key, bool progress);
    // The same answer for an outcome known now, after `records`.
    Response answer_now(const json& outcome, bool progress, const std::vector<json>& records = {}) const;

    int64_t pace_ms() const { return m_settings.pace_ms; }

private:
    friend class Job;
    using MapKey = std::tuple<int64_t, std::string, std::string>;
    static MapKey map_key(const RequestKey& key) { return {key.user_id, key.kind, key.request_id}; }
    static gboolean on_timer(gpointer job);

    void schedule(Job& job, int64_t delay_ms);
    void advance(Job& job);
    // Sends one record to a follower; false when the follower's stream was cut for it.
    bool deliver(Job::Follower& follower, const json& record) const;
    void deliver_outcome(Job::Follower& follower, const json& outcome) const;

    RequestStore& m_requests;
    const Console& m_console;
    JobSettings m_settings;
    std::function<int64_t()> m_clock;
    std::map<MapKey, std::shared_ptr<Job>> m_running;
};

// The failure a follower receives in band when a job cannot finish.
json inband_failure(int status, const std::string& message, const std::string& code);

}  // namespace qv::svc
