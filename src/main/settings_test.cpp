#include "settings.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

TEST(ServiceOrigin, AcceptsOnlyAnHttpsOriginAndNormalisesIt) {
    const struct {
        const char* text;
        const char* origin;  // nullptr: refused
    } cases[] = {
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
        {"https://Service.Example.COM", "https://service.example.com"},
        {"https://service.example.com:443", "https://service.example.com"},
        {"https://[::1]:9000", "https://[::1]:9000"},
        {"http://127.0.0.1:8443", nullptr},
        {"wss://127.0.0.1:8443", nullptr},
        {"https://127.0.0.1:8443/api", nullptr},
        {"https://user:pw@127.0.0.1:8443", nullptr},
        {"https://127.0.0.1:8443?x=1", nullptr},
        {"https://127.0.0.1:8443#top", nullptr},
        {"127.0.0.1:8443", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_service_origin(c.text);
        if (c.origin) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(parsed->origin, c.origin) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST(Settings, ReadsSwitchesInAnyPositionAndTheEnvironment) {
    std::map<std::string, std::string> env{{"QV_SERVICE_ORIGIN", "https://svc.test:9443"},
                                           {"QV_SERVICE_CERT", "/tmp/cert.pem"},
                                           {"QV_TEST_LAUNCHER", "/tmp/urls.txt"},
                                           {"QV_DESKTOP_SMOKE_REPORT", "/tmp/report.json"}};
    auto lookup = [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    auto settings = load_settings({"--close-confirm-smoke", "x", "--automation", "--native-smoke"}, lookup, "app.test",
                                  "https://127.0.0.1:8443");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->service.origin, "https://svc.test:9443");
    EXPECT_EQ(settings->service.authority, "svc.test:9443");
    EXPECT_EQ(settings->service_cert, "/tmp/cert.pem");
    EXPECT_EQ(settings->test_launcher, "/tmp/urls.txt");
    EXPECT_TRUE(settings->automation);
    EXPECT_TRUE(settings->native_smoke);
    EXPECT_TRUE(settings->close_confirm_smoke);
    EXPECT_EQ(settings->smoke_report, "/tmp/report.json");
    EXPECT_EQ(settings->app_id, "app.test");
}

TEST(Settings, DefaultsAndRefusals) {
    auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    auto defaults = load_settings({"--close-confirm-smoke"}, none, "app.test", "https://127.0.0.1:8443");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->service.origin, "https://127.0.0.1:8443");
    EXPECT_FALSE(defaults->automation);
    EXPECT_FALSE(defaults->close_confirm_smoke) << "only together with --native-smoke";
    EXPECT_FALSE(defaults->smoke_report);

    auto relative_cert = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "QV_SERVICE_CERT") return "cert.pem";
        return std::nullopt;
    };
    EXPECT_FALSE(load_settings({}, relative_cert, "app.test", "https://127.0.0.1:8443"))
        << "a relative pin silently refuses everything, so it is refused up front";
    auto plain_http = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "QV_SERVICE_ORIGIN") return "http://127.0.0.1:8443";
        return std::nullopt;
    };
    EXPECT_FALSE(load_settings({}, plain_http, "app.test", "https://127.0.0.1:8443"));
}

TEST(Settings, SelfCheckLimitMayOnlyBeShortened) {
    const struct {
        const char* value;  // nullptr: unset
        bool native_smoke;
        int seconds;  // 0: the start is refused
    } cases[] = {
        {nullptr, true, 90}, {"30", true, 30}, {"1", true, 1}, {"90", true, 90}, {"91", true, 0},   {"0", true, 0},
        {"-5", true, 0},     {"3.5", true, 0}, {"", true, 0},  {"12s", true, 0}, {"9999", true, 0}, {"91", false, 90},
    };
    for (const auto& c : cases) {
        auto lookup = [&c](const char* name) -> std::optional<std::string> {
            if (c.value && std::string(name) == "QV_SMOKE_WATCHDOG_SECONDS") return c.value;
            return std::nullopt;
        };
        const std::vector<std::string> args =
            c.native_smoke ? std::vector<std::string>{"--native-smoke"} : std::vector<std::string>{};
        auto settings = load_settings(args, lookup, "app.test", "https://127.0.0.1:8443");
        const std::string label = c.value ? c.value : "(unset)";
        if (c.seconds == 0) {
            EXPECT_FALSE(settings) << label;
            continue;
        }
        ASSERT_TRUE(settings) << label << ": " << settings.error().message;
        EXPECT_EQ(settings->smoke_watchdog.count(), c.seconds) << label;
    }
}

TEST(Settings, AnEmptyReportPathNamesNoFile) {
    auto empty = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "QV_DESKTOP_SMOKE_REPORT") return "";
        return std::nullopt;
    };
    auto settings = load_settings({"--native-smoke"}, empty, "app.test", "https://127.0.0.1:8443");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->smoke_report);
}

}  // namespace
TEST(InformationalText, VersionAndHelpAnswerWithoutStartingAndOtherArgumentsDoNot) {
    EXPECT_EQ(informational_text({"--version"}, "1.4.11"), "RI Duda 1.4.11\n");
    EXPECT_EQ(informational_text({"--automation", "--version", "--help"}, "2.0.0"), "RI Duda 2.0.0\n");
    const auto help = informational_text({"--help"}, "1.4.11");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->starts_with("usage: ri-duda")) << *help;
    EXPECT_NE(help->find("QV_SERVICE_ORIGIN"), std::string::npos);
    EXPECT_EQ(informational_text({"-h"}, "1.4.11"), help);
    EXPECT_FALSE(informational_text({}, "1.4.11"));
    EXPECT_FALSE(informational_text({"--automation", "--native-smoke", "--versions"}, "1.4.11"));
}

}  // namespace qv
