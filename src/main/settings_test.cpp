/*
 * Checks the settings code through its public functions: the origin parser, load_settings with a
 * fake environment lookup and an in-memory SettingsFile, read_settings_file on real files in a
 * temporary folder, and informational_text. Most tests loop over a table of cases and tag each
 * assertion with the row's label or input, so a failing row names itself. The real environment is
 * never read: each test builds an EnvLookup lambda that answers only the names it picks and
 * nullopt for all others.
 */
#include "settings.h"

#include <glib.h>
#include <glib/gstdio.h>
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
            // ASSERT stops the whole test at the first accepted row that fails, before the next
            // line dereferences the result.
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(parsed->origin, c.origin) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

// The stray "x" between the switches is tolerated. --close-confirm-smoke comes before
// --native-smoke and still counts, because both are given.
TEST(Settings, ReadsSwitchesInAnyPositionAndTheEnvironment) {
    std::map<std::string, std::string> env{{"QV_SERVICE_ORIGIN", "https://svc.test:9443"},
                                           {"QV_SERVICE_CERT", "/tmp/cert.pem"},
                                           {"QV_TEST_LAUNCHER", "/tmp/urls.txt"},
                                           {"QV_DESKTOP_SMOKE_REPORT", "/tmp/report.json"}};
    // Captures the map by reference and turns a missing name into nullopt, which is how EnvLookup
    // says a variable is unset.
    auto lookup = [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    auto settings = load_settings({"--close-confirm-smoke", "x", "--automation", "--native-smoke"}, lookup, "app.test",
                                  "https://127.0.0.1:8443");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->service.origin, "https://svc.test:9443");
    // The authority keeps ":9443" because the port is not 443.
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
    // --close-confirm-smoke on its own leaves close_confirm_smoke false.
    EXPECT_FALSE(defaults->close_confirm_smoke) << "only together with --native-smoke";
    EXPECT_FALSE(defaults->smoke_report);

    // A pin path that is not absolute makes the whole load fail rather than being ignored.
    auto relative_cert = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "QV_SERVICE_CERT") return "cert.pem";
        return std::nullopt;
    };
    EXPECT_FALSE(load_settings({}, relative_cert, "app.test", "https://127.0.0.1:8443"))
        << "a relative pin silently refuses everything, so it is refused up front";
    // An origin from the environment goes through the same https-only parsing, so plain http
    // refuses the start.
    auto plain_http = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "QV_SERVICE_ORIGIN") return "http://127.0.0.1:8443";
        return std::nullopt;
    };
    EXPECT_FALSE(load_settings({}, plain_http, "app.test", "https://127.0.0.1:8443"));
}

TEST(Settings, TheSettingsFileNamesTheServiceWhenTheEnvironmentDoesNot) {
    const char* file_origin = "[service]\norigin=https://File.Example:9443\ncert=/etc/qv/file.pem\n";
    // The rows cover precedence. When either environment variable is set, the origin and the pin
    // both come from the environment. "The environment wins" therefore gets no pin even though the
    // file has one. "An environment pin alone" keeps the default origin with the environment's
    // pin. A file that would not parse is not even read in that case.
    const struct {
        const char* label;
        const char* env_origin;  // nullptr: unset
        const char* env_cert;    // nullptr: unset
        const char* file;        // nullptr: no settings file
        const char* origin;      // nullptr: the start is refused
        const char* cert;
        // True whenever the environment or the file named the service. An empty file, or a
        // [service] group with no keys, leaves it false and keeps the default origin.
        bool configured;
    } cases[] = {
        {"nothing named", nullptr, nullptr, nullptr, "https://127.0.0.1:8443", "", false},
        {"an empty file", nullptr, nullptr, "", "https://127.0.0.1:8443", "", false},
        {"comments and an empty group", nullptr, nullptr, "# mine\n[service]\n", "https://127.0.0.1:8443", "", false},
        {"the file", nullptr, nullptr, file_origin, "https://file.example:9443", "/etc/qv/file.pem", true},
        {"origin alone", nullptr, nullptr, "[service]\norigin=https://svc.example\n", "https://svc.example", "", true},
        {"an empty cert", nullptr, nullptr, "[service]\norigin=https://svc.example\ncert=\n", "https://svc.example", "",
         true},
        {"the environment wins", "https://env.example", nullptr, file_origin, "https://env.example", "", true},
        {"an environment pin alone", nullptr, "/env.pem", file_origin, "https://127.0.0.1:8443", "/env.pem", true},
        {"a broken file is not read when the environment wins", "https://env.example", nullptr,
         "origin=", "https://env.example", "", true},
        {"keys outside a group", nullptr, nullptr, "origin=https://svc.example\n", nullptr, nullptr, false},
        {"not a key file", nullptr, nullptr, "[service\n", nullptr, nullptr, false},
        {"a misspelt key", nullptr, nullptr, "[service]\norign=https://svc.example\n", nullptr, nullptr, false},
        {"an unknown group", nullptr, nullptr, "[servise]\norigin=https://svc.example\n", nullptr, nullptr, false},
        {"plain http", nullptr, nullptr, "[service]\norigin=http://svc.example\n", nullptr, nullptr, false},
        {"an empty origin", nullptr, nullptr, "[service]\norigin=\n", nullptr, nullptr, false},
        {"a relative pin", nullptr, nullptr, "[service]\norigin=https://svc.example\ncert=svc.pem\n", nullptr, nullptr,
         false},
        {"a pin without its origin", nullptr, nullptr, "[service]\ncert=/etc/qv/file.pem\n", nullptr, nullptr, false},
        {"not UTF-8", nullptr, nullptr, "[service]\norigin=https://svc.example\ncert=/\xff.pem\n", nullptr, nullptr,
         false},
    };
    for (const auto& c : cases) {
        // Rebuilt for each row and captures that row by reference, so only the row's own variables
        // are set.
        auto lookup = [&c](const char* name) -> std::optional<std::string> {
            const std::string wanted(name);
            if (wanted == "QV_SERVICE_ORIGIN" && c.env_origin) return c.env_origin;
            if (wanted == "QV_SERVICE_CERT" && c.env_cert) return c.env_cert;
            return std::nullopt;
        };
        // The path is only echoed in error messages. A null row text becomes "no file", which
        // differs from an empty file only in that no parse is tried.
        SettingsFile file{"/home/me/.config/ri-duda/settings.ini",
                          c.file ? std::optional<std::string>(c.file) : std::nullopt};
        const auto settings = load_settings({}, lookup, "app.test", "https://127.0.0.1:8443", file);
        if (!c.origin) {
            ASSERT_FALSE(settings) << c.label;
            // Each refusal that comes from the file must begin with the file's path, so the user
            // can tell which file to edit.
            EXPECT_TRUE(settings.error().message.starts_with("settings file /home/me/.config/ri-duda/settings.ini: "))
                << c.label << ": the error names the file: " << settings.error().message;
            continue;
        }
        ASSERT_TRUE(settings) << c.label << ": " << settings.error().message;
        EXPECT_EQ(settings->service.origin, c.origin) << c.label;
        EXPECT_EQ(settings->service_cert, c.cert) << c.label;
        EXPECT_EQ(settings->service_configured, c.configured) << c.label;
    }
}

// A missing file gives a SettingsFile without text. A folder at the same path must be an error,
// not be taken for no file.
TEST(Settings, AMissingSettingsFileIsNoFileAndAnUnreadableOneIsAnError) {
    char folder_template[] = "/tmp/qv-settings-XXXXXX";
    // g_mkdtemp fills in the XXXXXX of the buffer in place and returns it, so the copy here holds
    // the real folder name.
    const std::string folder = g_mkdtemp(folder_template);
    const auto missing = read_settings_file(folder + "/settings.ini");
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_FALSE(missing->text);

    const auto written = folder + "/written.ini";
    ASSERT_TRUE(g_file_set_contents(written.c_str(), "[service]\n", -1, nullptr));
    const auto read = read_settings_file(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "[service]\n");
    EXPECT_EQ(read->path, written);

    EXPECT_FALSE(read_settings_file(folder)) << "a folder in its place is reported, not taken for no file";
    // The file goes first because g_rmdir only removes an empty folder.
    g_remove(written.c_str());
    g_rmdir(folder.c_str());
}

// Zero marks a refused start. Whole numbers from 1 to 90 are accepted. Zero, negatives, fractions,
// suffixes, empty text and anything above 90 are refused. The last row shows the variable is
// checked only with --native-smoke: without it, 91 is ignored and the default 90 stays.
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

// An empty QV_DESKTOP_SMOKE_REPORT is treated like an unset one, so no report file is named.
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
// The first of --version and --help wins, so the row with both answers with the version text. "-h"
// gives the same text as "--help". Arguments are matched whole, so "--versions" gives nothing and
// the program would start.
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
