/*
 * Drives the window commands through a CommandTable against a RecordingWindow. The window returns
 * fixed sizes and records each setter call, so the tests can check both the replies and the side
 * effects. The call helper dispatches a command and unwraps its single reply.
 */
#include "window_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace {

class RecordingWindow : public HostWindow {
public:
    // Defaults to a 3840x2160 work area at scale 2. A test resets it to get the null monitor
    // reply.
    std::optional<MonitorInfo> monitor = MonitorInfo{{3840, 2160}, 2};
    std::vector<PixelSize> sizes;
    std::vector<std::pair<long, bool>> close_answers;
    bool fullscreen = false;
    int centred = 0;

    std::optional<MonitorInfo> current_monitor() const override { return monitor; }
    PixelSize inner_size() const override { return {2560, 1600}; }
    double scale_factor() const override { return 2; }
    void set_size(PixelSize logical) override { sizes.push_back(logical); }
    void center() override { ++centred; }
    void set_fullscreen(bool on) override { fullscreen = on; }
    bool is_fullscreen() const override { return fullscreen; }
    void answer_close_request(long id, bool allow) override { close_answers.emplace_back(id, allow); }
};

Result<Json> call(const CommandTable& table, const char* name, Json args = Json::object()) {
    std::optional<Result<Json>> out;
    // Relies on the handler replying inside dispatch, as every window command does, so out is set
    // by the time it is dereferenced.
    table.dispatch(name, args, [&out](Result<Json> r) { out.emplace(std::move(r)); });
    return std::move(*out);
}

TEST(WindowCommands, AnswerTheWindowsState) {
    RecordingWindow window;
    CommandTable table;
    add_window_commands(table, window);

    EXPECT_EQ(call(table, "window.current_monitor").value(),
              (Json{{"workArea", {{"width", 3840.0}, {"height", 2160.0}}}, {"scaleFactor", 2.0}}));
    // With no monitor, the same command must succeed with null instead of the object.
    window.monitor.reset();
    EXPECT_TRUE(call(table, "window.current_monitor").value().is_null());
    EXPECT_EQ(call(table, "window.inner_size").value(), (Json{{"width", 2560.0}, {"height", 1600.0}}));
    EXPECT_EQ(call(table, "window.scale_factor").value(), 2.0);

    // Setters are checked through their recorded effects: the fullscreen flag is read back through
    // is_fullscreen, and the centre count and the close answers are read from the window.
    ASSERT_TRUE(call(table, "window.set_fullscreen", {{"fullscreen", true}}));
    EXPECT_EQ(call(table, "window.is_fullscreen").value(), true);
    ASSERT_TRUE(call(table, "window.center"));
    EXPECT_EQ(window.centred, 1);
    ASSERT_TRUE(call(table, "window.close_response", {{"id", 7}, {"allow", false}}));
    EXPECT_EQ(window.close_answers, (std::vector<std::pair<long, bool>>{{7, false}}));
}

TEST(WindowCommands, SetSizeTakesOnlySensibleLogicalSizes) {
    RecordingWindow window;
    CommandTable table;
    add_window_commands(table, window);

    ASSERT_TRUE(call(table, "window.set_size", {{"width", 1280}, {"height", 800}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case breaks one bound: a zero width, a negative height, a width above 16384, and a NaN
    // width. All must fail with the same message.
    for (const Json& args : {Json{{"width", 0}, {"height", 800}}, Json{{"width", 1280}, {"height", -5}},
                             Json{{"width", 1e9}, {"height", 800}}, Json{{"width", nan}, {"height", 800}}}) {
        const auto result = call(table, "window.set_size", args);
        ASSERT_FALSE(result) << args.dump();
        EXPECT_EQ(result.error().message, k_bad_window_size_error);
    }
    // A numeric string is refused just like an out-of-range number.
    EXPECT_FALSE(call(table, "window.set_size", {{"width", "1280"}, {"height", 800}}));
    // Only the first, valid call reached the window; every refused call left sizes untouched.
    ASSERT_EQ(window.sizes.size(), 1u);
    EXPECT_EQ(window.sizes[0].width, 1280);
}

}  // namespace
}  // namespace qv
