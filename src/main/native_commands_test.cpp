#include "native_commands.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "glib_ptr.h"

namespace qv {
namespace {

const Bytes k_png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::string encode(const Bytes& bytes) {
    GCharPtr text(g_base64_encode(bytes.data(), bytes.size()));
    return text.get();
}

// The same Base64 text with a bit set among the padding bits, which canonical encoding keeps zero.
std::string with_padding_bit_set(std::string text) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto last = text.find_last_not_of('=');
    text[last] = alphabet[alphabet.find(text[last]) | 1];
    return text;
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Answers every call at once with the preset outcome and records what it was asked.
class FakeKeychain : public Keychain {
public:
    std::optional<KeychainError> error;
    std::optional<std::string> stored;
    std::vector<std::string> calls;

    void read(ReadCallback done) override {
        calls.push_back("read");
        done(error ? KeychainResult<std::optional<std::string>>::failure(*error)
                   : KeychainResult<std::optional<std::string>>::success(stored));
    }
    void write(const std::string& secret, DoneCallback done) override {
        calls.push_back("write");
        if (!error) stored = secret;
        done(error ? KeychainResult<KeychainDone>::failure(*error) : KeychainResult<KeychainDone>::success({}));
    }
    void clear(DoneCallback done) override {
        calls.push_back("clear");
        if (!error) stored.reset();
        done(error ? KeychainResult<KeychainDone>::failure(*error) : KeychainResult<KeychainDone>::success({}));
    }
};

class FakeLauncher : public Launcher {
public:
    bool works = true;
    std::vector<std::string> opened;
    void open(const std::string& url, Callback done) override {
        opened.push_back(url);
        done(works ? Status(Ok{}) : Status(fail("no browser")));
    }
};

class FakeDialogs : public Dialogs {
public:
    Result<bool> exit_answer = true;
    Result<std::optional<std::string>> save_answer = std::optional<std::string>();
    std::vector<std::string> suggested;
    int questions = 0;

    void ask_exit(AskCallback done) override {
        ++questions;
        done(exit_answer);
    }
    void choose_save_path(const std::string& name, PathCallback done) override {
        suggested.push_back(name);
        done(save_answer);
    }
};

class NativeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        add_native_commands(m_table, {m_keychain, m_launcher, m_dialogs});
        GCharPtr dir(g_dir_make_tmp("qv-native-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        m_dir = dir.get();
    }
    void TearDown() override {
        // Only what the tests wrote: plain files directly in the folder.
        if (GDir* dir = g_dir_open(m_dir.c_str(), 0, nullptr)) {
            while (const char* name = g_dir_read_name(dir)) g_remove((m_dir + "/" + name).c_str());
            g_dir_close(dir);
        }
        g_rmdir(m_dir.c_str());
    }

    Result<Json> call(const char* name, Json args = Json::object()) {
        std::optional<Result<Json>> out;
        m_table.dispatch(name, args, [&out](Result<Json> r) {
            EXPECT_FALSE(out.has_value()) << "answered twice";
            out.emplace(std::move(r));
        });
        if (!out) return fail("no answer");
        return std::move(*out);
    }
    std::string error_of(const char* name, Json args = Json::object()) {
        auto r = call(name, std::move(args));
        return r ? "(answered " + r->dump() + ")" : r.error().message;
    }

    std::shared_ptr<FakeKeychain> m_keychain = std::make_shared<FakeKeychain>();
    std::shared_ptr<FakeLauncher> m_launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    CommandTable m_table;
    std::string m_dir;
};

TEST_F(NativeCommands, SessionWriteChecksTheTokensUtf8SizeBeforeTouchingTheStore) {
    const struct {
        const char* label;
        std::string token;
        bool stored;
    } cases[] = {
        {"empty", "", false},
        {"16,384 bytes", std::string(16384, 'a'), true},
        {"16,385 bytes", std::string(16385, 'a'), false},
        {"16,384 bytes in 5,462 characters", repeat("中", 5461) + "a", true},
        {"16,386 bytes in 5,462 characters", repeat("中", 5462), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_keychain->calls.clear();
        m_keychain->stored.reset();
        const auto answer = call("session_write", {{"token", c.token}});
        if (c.stored) {
            ASSERT_TRUE(answer) << answer.error().message;
            EXPECT_TRUE(answer->is_null());
            EXPECT_EQ(m_keychain->stored, c.token);
        } else {
            EXPECT_EQ(error_of("session_write", {{"token", c.token}}), k_bad_token_error);
            EXPECT_TRUE(m_keychain->calls.empty()) << "the store was touched";
        }
    }
}

TEST_F(NativeCommands, SessionCommandsAnswerTheStoredToken) {
    EXPECT_EQ(call("session_read").value(), Json(nullptr));
    EXPECT_EQ(call("session_write", {{"token", "tok-1"}}).value(), Json(nullptr));
    EXPECT_EQ(call("session_read").value(), Json("tok-1"));
    EXPECT_EQ(call("session_clear").value(), Json(nullptr));
    EXPECT_EQ(call("session_read").value(), Json(nullptr));
    EXPECT_EQ(m_keychain->calls, (std::vector<std::string>{"read", "write", "read", "clear", "read"}));
}

TEST_F(NativeCommands, SessionCommandsMapStoreFailuresToTheirTexts) {
    const struct {
        const char* command;
        KeychainError error;
        const char* text;
    } cases[] = {
        {"session_read", KeychainError::Unavailable, "系统安全存储暂不可用"},
        {"session_read", KeychainError::Failed, "无法恢复登录，请重新登录"},
        {"session_write", KeychainError::Unavailable, "系统安全存储暂不可用"},
        {"session_write", KeychainError::Failed, "登录仅保留在当前窗口，系统安全存储暂不可用"},
        {"session_clear", KeychainError::Unavailable, "系统安全存储暂不可用"},
        {"session_clear", KeychainError::Failed, "本机登录清理未完成，请重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        m_keychain->error = c.error;
        EXPECT_EQ(error_of(c.command, {{"token", "tok"}}), c.text);
    }
}

TEST(ExternalUrl, AcceptsOnlyHttpsWithoutCredentialsAndNormalisesIt) {
    const struct {
        const char* text;
        const char* answer;  // the normalised URL, or the error text
    } cases[] = {
        {"https://example.com", "https://example.com/"},
        {"https://example.com/a/b?q=1#top", "https://example.com/a/b?q=1#top"},
        {"HTTPS://Example.COM/Path", "https://example.com/Path"},
        {"https://example.com:443/x", "https://example.com/x"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"https://@example.com/", "https://example.com/"},
        {"https://[::1]:9000/", "https://[::1]:9000/"},
        {"http://example.com/", "只支持HTTPS外部链接"},
        {"javascript:alert(1)", "只支持HTTPS外部链接"},
        {"file:///etc/passwd", "只支持HTTPS外部链接"},
        {"app://localhost/index.html", "只支持HTTPS外部链接"},
        {"https://user@example.com/", "只支持HTTPS外部链接"},
        {"https://user:secret@example.com/", "只支持HTTPS外部链接"},
        {"https://:secret@example.com/", "只支持HTTPS外部链接"},
        {"not a url", "链接无效"},
        {"example.com/path", "链接无效"},
        {"/relative/path", "链接无效"},
        {"", "链接无效"},
        {"https:example.com", "链接无效"},
        {"https:///path", "链接无效"},
        {"https://exa mple.com/", "链接无效"},
        {" https://example.com/", "链接无效"},
        {"https://example.com/\nx", "链接无效"},
        {"https://example.com/%zz", "链接无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = check_external_url(c.text);
        EXPECT_EQ(url ? *url : url.error().message, c.answer);
    }
}

TEST_F(NativeCommands, OpenExternalHandsOnlyCheckedUrlsToTheLauncher) {
    EXPECT_EQ(call("open_external", {{"url", "HTTPS://Example.com"}}).value(), Json(nullptr));
    EXPECT_EQ(error_of("open_external", {{"url", "http://example.com/"}}), k_https_only_error);
    EXPECT_EQ(error_of("open_external", {{"url", "not a url"}}), k_bad_link_error);
    EXPECT_EQ(m_launcher->opened, (std::vector<std::string>{"https://example.com/"}));

    m_launcher->works = false;
    EXPECT_EQ(error_of("open_external", {{"url", "https://example.com/"}}), "无法打开系统浏览器");
}

TEST(RecordingLauncher, AppendsOneLinePerAddress) {
    GCharPtr dir(g_dir_make_tmp("qv-launcher-XXXXXX", nullptr));
    const std::string path = std::string(dir.get()) + "/opened.txt";
    RecordingLauncher launcher(path);
    std::vector<bool> answers;
    launcher.open("https://a.example/", [&](Status s) { answers.push_back(s.ok()); });
    launcher.open("https://b.example/?q=1", [&](Status s) { answers.push_back(s.ok()); });
    RecordingLauncher broken(std::string(dir.get()) + "/missing/opened.txt");
    broken.open("https://c.example/", [&](Status s) { answers.push_back(s.ok()); });

    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "https://a.example/\nhttps://b.example/?q=1\n");
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    g_remove(path.c_str());
    g_rmdir(dir.get());
}

TEST_F(NativeCommands, ConfirmExitAnswersTheUsersChoice) {
    const struct {
        Result<bool> dialog;
        Result<Json> answer;
    } cases[] = {
        {true, Json(true)},
        {false, Json(false)},
        {fail("no window"), fail("无法打开退出确认")},
    };
    for (const auto& c : cases) {
        m_dialogs->exit_answer = c.dialog;
        const auto answer = call("confirm_exit");
        ASSERT_EQ(answer.ok(), c.answer.ok());
        if (answer) {
            EXPECT_EQ(*answer, *c.answer);
        } else {
            EXPECT_EQ(answer.error().message, c.answer.error().message);
        }
    }
}

TEST(Base64, DecodesOnlyCanonicalStandardBase64) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;  // nullopt: refused
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zh==", std::nullopt},      // padding bits set
        {"Zm9=", std::nullopt},      // padding bits set
        {"Zg=", std::nullopt},       // length not a multiple of 4
        {"Zg", std::nullopt},        // padding missing
        {"Z===", std::nullopt},      // too much padding
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"Zm9v\n", std::nullopt},    // line break
        {" Zm9v", std::nullopt},     // space
        {"-_-_", std::nullopt},      // URL-safe alphabet
        {"data:image/png;base64,iVBORw0KGgo=", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_base64(c.text);
        ASSERT_EQ(decoded.ok(), c.bytes.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        }
    }
}

TEST(ChartPng, ChecksSizeEncodingAndSignature) {
    Bytes png = k_png_signature;
    png.insert(png.end(), {0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    ASSERT_EQ(png.size() % 3, 1u) << "the encoding must end in padding";
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    const Bytes short_png(k_png_signature.begin(), k_png_signature.end() - 1);
    const struct {
        const char* label;
        std::string data;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"a PNG", encode(png), nullptr},
        {"the bare signature", encode(k_png_signature), nullptr},
        {"JPEG bytes", encode(jpeg), "图片格式无效"},
        {"seven bytes of the signature", encode(short_png), "图片格式无效"},
        {"nothing", "", "图片格式无效"},
        {"a data-URL prefix", "data:image/png;base64," + encode(png), "图片数据无效"},
        {"non-canonical padding", with_padding_bit_set(encode(png)), "图片数据无效"},
        // Exactly at the limit the text is still decoded (and then fails on its content).
        {"40,000,000 bytes", std::string(40'000'000, 'A'), "图片格式无效"},
        {"40,000,001 bytes", std::string(40'000'001, 'A'), "图片尺寸过大"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto decoded = decode_chart_png(c.data);
        if (!c.error) {
            ASSERT_TRUE(decoded) << decoded.error().message;
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().message, c.error);
        }
    }
    EXPECT_EQ(decode_chart_png(encode(png)).value(), png);
}

TEST(ChartPng, SuggestsASafeFileName) {
    const struct {
        std::string filename;
        std::string suggested;
    } cases[] = {
        {"报告 2024/05.png", "202405.png"},
        {"chart.PNG", "QV-Veru-chart.png"},
        {".png", ".png"},
        {std::string(150, 'a') + ".png", "QV-Veru-chart.png"},
        {std::string(96, 'b') + ".png", std::string(96, 'b') + ".png"},  // exactly 100 kept
        {std::string(97, 'b') + ".png", "QV-Veru-chart.png"},
        {"BTC-USDT_1h.v2.png", "BTC-USDT_1h.v2.png"},
        {"../../etc/cron.d/x.png", "....etccron.dx.png"},
        {"a\\b:c*d?.png", "abcd.png"},
        {"png", "QV-Veru-chart.png"},
        {"chart.png.txt", "QV-Veru-chart.png"},
        {"", "QV-Veru-chart.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(suggested_png_name(c.filename), c.suggested);
    }
}

TEST_F(NativeCommands, SaveChartPngWritesTheExactBytesWhereTheUserChose) {
    Bytes png = k_png_signature;
    for (int i = 0; i < 300; ++i) png.push_back(static_cast<unsigned char>(i * 7));
    const std::string path = m_dir + "/saved.png";
    m_dialogs->save_answer = std::optional<std::string>(path);

    EXPECT_EQ(call("save_chart_png", {{"data", encode(png)}, {"filename", "报告 2024/05.png"}}).value(), Json(true));
    EXPECT_EQ(m_dialogs->suggested, (std::vector<std::string>{"202405.png"}));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), png);
}

TEST_F(NativeCommands, SaveChartPngAnswersCancelAndFailures) {
    const std::string data = encode(k_png_signature);
    m_dialogs->save_answer = std::optional<std::string>();
    EXPECT_EQ(call("save_chart_png", {{"data", data}, {"filename", "x.png"}}).value(), Json(false));

    m_dialogs->save_answer = std::optional<std::string>(m_dir + "/no-such-folder/x.png");
    EXPECT_EQ(error_of("save_chart_png", {{"data", data}, {"filename", "x.png"}}), "图片保存失败");

    m_dialogs->save_answer = fail("no window");
    EXPECT_EQ(error_of("save_chart_png", {{"data", data}, {"filename", "x.png"}}), "无法打开保存窗口");

    // Bad data never opens the dialog.
    m_dialogs->suggested.clear();
    EXPECT_EQ(error_of("save_chart_png", {{"data", "data:image/png;base64," + data}, {"filename", "x.png"}}),
              "图片数据无效");
    EXPECT_TRUE(m_dialogs->suggested.empty());
}

}  // namespace
}  // namespace qv
