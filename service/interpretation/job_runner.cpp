/*
 * Runs each request's steps one at a time from GLib timeouts on the thread-default main context,
 * waiting `paces * pace_ms` between steps. It also sends the records a step emits to any number of
 * followers. start() registers a Job under its (user, kind, request id) key. on_timer() hands each
 * turn to advance(), which runs one step and then either reschedules the job or drops it from
 * m_running. complete() or fail() ends a job: finish() stores the outcome and sends it to every
 * follower. follow() and answer_now() build streamed responses that replay the stored records,
 * then either register a follower or write the outcome at once.
 */
#include "interpretation/job_runner.h"

#include <exception>
#include <utility>

namespace qv::svc {
namespace {

constexpr const char* kNdjson = "application/x-ndjson; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";

// Invalid UTF-8 is replaced instead of throwing, and the newline makes each record one NDJSON
// line.
std::string line_of(const json& record) { return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

json inband_failure(int status, const std::string& message, const std::string& code) {
    // The `_qv_error` flag lets a reader tell a failure from a result, since both arrive in the
    // same outcome slot.
    return {{"_qv_error", true}, {"status", status}, {"detail", {{"message", message}, {"code", code}}}};
}

Job::Job(JobRunner& runner, RequestKey key, std::vector<JobStep> steps)
    : m_runner(runner), m_key(std::move(key)), m_steps(steps.begin(), steps.end()) {}

void Job::emit(json record) {
    // Every record is kept so that a follower joining later can be replayed the full history.
    m_records.push_back(record);
    for (auto it = m_followers.begin(); it != m_followers.end();) {
        // A follower whose stream deliver() cut is erased here and receives nothing more, not even
        // the outcome.
        if (m_runner.deliver(it->second, m_records.back())) {
            ++it;
        } else {
            it = m_followers.erase(it);
        }
    }
}

void Job::emit_progress(const char* phase) { emit({{"type", "progress"}, {"phase", phase}}); }

// Steps go to the front in their given order, so inserting [a, b] ahead of [c] runs a, b, c.
void Job::insert_next(std::vector<JobStep> steps) { m_steps.insert(m_steps.begin(), steps.begin(), steps.end()); }

void Job::complete(json result) { finish(RequestState::Completed, std::move(result)); }

void Job::fail(json failure) { finish(RequestState::Failed, std::move(failure)); }

void Job::finish(RequestState state, json outcome) {
    // Only the first complete() or fail() counts. Later calls are ignored, including advance()'s
    // fail() after a step has already finished the job.
    if (m_done) return;
    m_done = true;
    m_steps.clear();
    if (auto stored = m_runner.m_requests.finish(m_key, state, outcome, m_runner.m_clock()); !stored) {
        // A store failure is only logged; followers still receive the outcome.
        m_runner.m_console.line("[error] " + stored.error().message);
    }
    // Followers are taken out before delivery, so each one is ended once and none stays
    // registered.
    auto followers = std::exchange(m_followers, {});
    for (auto& [id, follower] : followers) m_runner.deliver_outcome(follower, outcome);
}

JobRunner::JobRunner(RequestStore& requests, const Console& console, JobSettings settings,
                     std::function<int64_t()> clock)
    : m_requests(requests), m_console(console), m_settings(settings), m_clock(std::move(clock)) {}

JobRunner::~JobRunner() {
    // Jobs cut short here stay "pending" in the store until the next start marks them failed.
    m_running.clear();
}

void JobRunner::start(RequestKey key, std::vector<JobStep> steps) {
    // The job is built with new because Job's constructor is private to JobRunner. A job already
    // running under the same key is replaced in the map.
    std::shared_ptr<Job> job(new Job(*this, key, std::move(steps)));
    m_running[map_key(key)] = job;
    // A zero delay still goes through the main loop, so no step runs inside start().
    schedule(*job, 0);
}

bool JobRunner::running(const RequestKey& key) const { return m_running.contains(map_key(key)); }

void JobRunner::schedule(Job& job, int64_t delay_ms) {
    GSource* source = g_timeout_source_new(static_cast<guint>(delay_ms));
    // The callback gets a raw Job pointer with no destroy notify. The job keeps the source in
    // m_timer, replacing the previous one.
    g_source_set_callback(source, &JobRunner::on_timer, &job, nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    job.m_timer.reset(source);
}

gboolean JobRunner::on_timer(gpointer data) {
    auto* job = static_cast<Job*>(data);
    // Held here so that a job ending in this turn does not destroy the source it runs from.
    GSourcePtr self = std::move(job->m_timer);
    job->m_runner.advance(*job);
    // Each timeout fires once; advance() schedules the next one when the job goes on.
    return G_SOURCE_REMOVE;
}

void JobRunner::advance(Job& job) {
    if (!job.m_steps.empty()) {
        // The step is taken off before it runs, so steps it adds with insert_next() go ahead of
        // the remaining ones, not ahead of itself.
        JobStep step = std::move(job.m_steps.front());
        job.m_steps.pop_front();
        try {
            step.run(job);
        } catch (const std::exception& error) {
            // A fault in one request costs that request, never the main loop.
            m_console.line(std::string("[error] ") + job.m_key.kind + " step: " + error.what());
            job.fail(inband_failure(500, "服务暂时不可用，请稍后重试", "INTERNAL_ERROR"));
        }
        if (!job.m_done) {
            // The wait is the step's paces times pace_ms: paces 2 with the default 600 ms gives
            // 1200 ms, and paces 0 gives the next loop turn.
            schedule(job, step.paces * m_settings.pace_ms);
            return;
        }
    } else if (!job.m_done) {
        // Running out of steps without complete() or fail() is treated as an internal failure.
        job.fail(inband_failure(500, "服务暂时不可用，请稍后重试", "INTERNAL_ERROR"));
    }
    m_running.erase(map_key(job.m_key));  // the job is gone from here on
}

bool JobRunner::deliver(Job::Follower& follower, const json& record) const {
    // Plain followers keep their place and wait for deliver_outcome().
    if (!follower.progress) return true;  // a plain answer carries only the outcome
    follower.channel.write(line_of(record));
    const std::string type = record.value("type", "");
    bool cut = false;
    if (type == "progress") {
        ++follower.progress_sent;
        // With drop_stream_after set to 3, the stream ends right after the third progress line is
        // written. An unset option never cuts.
        cut = m_settings.drop_stream_after && follower.progress_sent >= *m_settings.drop_stream_after;
    } else if (type == "answer_delta") {
        ++follower.deltas_sent;
        cut = m_settings.drop_answer_after && follower.deltas_sent >= *m_settings.drop_answer_after;
    }
    if (cut) follower.channel.end();
    return !cut;
}

void JobRunner::deliver_outcome(Job::Follower& follower, const json& outcome) const {
    if (follower.progress) {
        follower.channel.write(line_of({{"type", "result"}, {"data", outcome}}));
    } else {
        // There is no trailing newline: a plain answer is one JSON document.
        follower.channel.write(outcome.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    follower.channel.end();
}

Response JobRunner::follow(const RequestKey& key, bool progress) {
    auto found = m_running.find(map_key(key));
    if (found == m_running.end())
        return answer_now(inband_failure(500, "请求已结束，请重试", "REQUEST_GONE"), progress);
    // Only a weak reference is captured, so a response that has not opened yet does not keep the
    // job alive.
    std::weak_ptr<Job> weak = found->second;
    Response response;
    response.stream = StreamedBody{progress ? kNdjson : kJson, [this, weak, progress](StreamChannel channel) {
                                       std::shared_ptr<Job> job = weak.lock();
                                       Job::Follower follower{std::move(channel), progress, 0};
                                       // The job ended between follow() and the stream opening, so
                                       // the channel closes with no body.
                                       if (!job) {
                                           follower.channel.end();
                                           return std::function<void()>();
                                       }
                                       // This comparison is true only when the setting is present
                                       // and equal to zero. It cuts the stream before any record
                                       // is sent.
                                       if (progress && m_settings.drop_stream_after == 0) {
                                           follower.channel.end();
                                           return std::function<void()>();
                                       }
                                       // A follower that joins late first receives what it missed.
                                       for (const json& record : job->m_records) {
                                           // Replayed records count toward the drop thresholds
                                           // too. A cut during replay registers no follower.
                                           if (!deliver(follower, record)) return std::function<void()>();
                                       }
                                       // Ids only grow, so the removal callback for one follower
                                       // never erases a later one.
                                       const int64_t id = job->m_next_follower++;
                                       job->m_followers.emplace(id, std::move(follower));
                                       // The returned callback removes this follower if the job
                                       // still exists. The empty callbacks above have nothing to
                                       // remove.
                                       return std::function<void()>([weak, id] {
                                           if (auto alive = weak.lock()) alive->m_followers.erase(id);
                                       });
                                   }};
    return response;
}

Response JobRunner::answer_now(const json& outcome, bool progress, const std::vector<json>& records) const {
    Response response;
    response.stream =
        StreamedBody{progress ? kNdjson : kJson, [this, outcome, progress, records](StreamChannel channel) {
                         Job::Follower follower{std::move(channel), progress, 0};
                         if (progress && m_settings.drop_stream_after == 0) {
                             follower.channel.end();
                             return std::function<void()>();
                         }
                         for (const json& record : records) {
                             if (!deliver(follower, record)) return std::function<void()>();
                         }
                         deliver_outcome(follower, outcome);
                         return std::function<void()>();
                     }};
    return response;
}

}  // namespace qv::svc
