/*
 * Tests the parlivo-config library and command: packing a manifest into a sealed payload that the
 * DynamicData client reads back, dumping payloads and their error codes, rewriting the payload's
 * self origin, the page channel's command and record endpoints, and a spawned server over TLS with
 * the client's retries. Helpers write a manifest and its files into one temporary folder that
 * every test shares, and run the built binary through g_spawn_sync. ServeTest gathers the client's
 * log lines and delegate results. Each served case spins the run loop until the delegate holds a
 * result, then checks that result, the error code and the count of retries.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <httplib.h>

#include <thread>

#include "tools/ConfigServer.h"
#include "tools/PageChannel.h"
#include "tools/PayloadWriter.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ServeProcess.h"
#include "app/config/DynamicData.h"
#include "app/config/EncryptionKey.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/URLSession.h"

using namespace parlivo;
using namespace parlivo::config;
using platform::PropertyList;

namespace {

// The source manifest and the payload the build packs from it; several tests use the payload as
// known-good input, and one compares the client's cache with its bytes.
const std::filesystem::path defaultManifest = PARLIVO_SOURCE_DIR "/tools/config/default/manifest.plist";
const std::filesystem::path defaultPayload = PARLIVO_BUILD_DIR "/config/default.payload";

// One session for all tests, built on first use, given the CA file from the build's config-tls
// folder so the spawned server's certificate verifies; the untrusted-certificate test shows what
// happens without it.
platform::URLSession& trustingSession() {
    static platform::URLSession session({PARLIVO_BUILD_DIR "/config-tls/ca.pem", "test"});
    return session;
}

bool isUTF8(const Bytes& bytes) { return isUTF8Text(bytes); }

// Uses $TMPDIR, or /tmp when it is unset, and returns the same folder on every call, so files from
// earlier tests remain and names such as manifest.plist are overwritten.
std::filesystem::path tempDir() {
    auto dir = std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "config-tool-test";
    std::filesystem::create_directories(dir);
    return dir;
}

// The stream is a temporary, so the file is flushed and closed before the call returns; a failed
// open goes unreported.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A missing file gives an empty string, not an error.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A manifest of its own: patches in a given order, and a script with a non-ASCII character.
std::filesystem::path writeManifest(const std::string& extraValues = {}) {
    const auto dir = tempDir();
    // The é makes the script non-ASCII; the round-trip test checks that it survives packing,
    // reading and dumping.
    writeText(dir / "start.js", "start(\"é\");");
    writeText(dir / "end.js", "end();");
    writeText(dir / "offline.html", "<p>offline</p>");
    // Patch b is listed before a, so a reader that keeps file order gives b then a rather than
    // sorted order; a's empty namePrefix must survive too.
    writeText(dir / "patches.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>id</key><string>b</string><key>namePrefix</key><string>main</string>
<key>before</key><string>x</string><key>after</key><string>y</string></dict>
<dict><key>id</key><string>a</string><key>namePrefix</key><string></string>
<key>before</key><string>1</string><key>after</key><string>2</string></dict>
</array></plist>)");
    // extraValues is appended inside the same Values dict after PrivacyURL, so a test can add a
    // key or repeat one with another type.
    std::string values = R"(<key>ProductId</key><integer>3200</integer>
<key>Version</key><string>@PROGRAM_VERSION@</string>
<key>DynamicDataVersion</key><string>77</string>
<key>UserAgent</key><string>Agent/2</string>
<key>PageURL</key><string>https://page.example/</string>
<key>BaseURL</key><string>https://page.example/</string>
<key>CustomPageLoading</key><true/>
<key>AllowMessageSendingFromNotification</key><false/>
<key>AddDraggingOverlay</key><true/>
<key>Send</key><false/>
<key>MovieFileMode</key><integer>0</integer>
<key>MovieMaximumFileSize</key><integer>1</integer>
<key>MovieTargetFileSize</key><integer>2</integer>
<key>MovieMaximumLength</key><integer>3</integer>
<key>MovieExportPresets</key><array><string>P</string></array>
<key>MovieRecordPreset</key><string>R</string>
<key>SupportPageURL</key><string>https://s.example/</string>
<key>FAQURL</key><string>https://s.example/faq</string>
<key>PrivacyURL</key><string>https://s.example/privacy</string>)" + extraValues;
    // Files and Patches name files by bare names, which are written next to the manifest in the
    // same folder.
    writeText(dir / "manifest.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Values</key><dict>)" + values + R"(</dict>
<key>Files</key><dict><key>InjectJsStart</key><string>start.js</string>
<key>InjectJsEnd</key><string>end.js</string><key>CouldNotConnect</key><string>offline.html</string></dict>
<key>Patches</key><string>patches.plist</string></dict></plist>)");
    return dir / "manifest.plist";
}

// Keeps every configuration result in the order it arrives, so a test checks both that exactly one
// came and whether it succeeded.
struct Delegate : DynamicDataDelegate {
    std::vector<bool> results;
    void handleConfigurationResult(bool success) override { results.push_back(success); }
};

}  // namespace

TEST(PackTest, ManifestRoundTripsThroughTheClient) {
    auto payload = packManifest(writeManifest());
    ASSERT_TRUE(payload) << payload.error().message;
    // A packed payload must not be readable as UTF-8 text.
    EXPECT_FALSE(isUTF8(*payload));

    auto client = DynamicData::create(trustingSession(), {});
    ASSERT_TRUE(client->processConfigurationData(*payload, true));
    EXPECT_EQ(client->version(), "77");
    EXPECT_EQ(client->injectionScriptStart(), "start(\"é\");");
    EXPECT_EQ(client->couldNotConnect(), "<p>offline</p>");
    EXPECT_EQ(client->userAgent(), "Agent/2");
    EXPECT_EQ(client->customPageLoading(), true);
    EXPECT_EQ(client->enableSend(), false);
    // MovieFileMode 0 in the manifest reads back as raw.
    EXPECT_EQ(client->movieFileMode(), MovieFileMode::raw);
    auto patches = client->patches();
    ASSERT_TRUE(patches);
    ASSERT_EQ(patches->size(), 2u);
    // Patches keep manifest order: b first, then a with its empty prefix.
    EXPECT_EQ((*patches)[0], TextPatch::make("b", "main", "x", "y"));
    EXPECT_EQ((*patches)[1], TextPatch::make("a", "", "1", "2"));

    // dumpPayload turns a payload back into plist text, with the non-ASCII script and the patch
    // fields intact.
    auto dumped = dumpPayload(*payload);
    ASSERT_TRUE(dumped) << dumped.error().message;
    EXPECT_NE(dumped->find("<string>start(\"é\");</string>"), std::string::npos);
    EXPECT_NE(dumped->find("<string>main</string>"), std::string::npos);
}

TEST(PackTest, RefusesManifestsTheProgramWouldRefuse) {
    // A key of the wrong type passes the writer's own reading but not the program's check.
    const auto wrongType = packManifest(writeManifest("<key>Send</key><string>yes</string>"));
    ASSERT_FALSE(wrongType);
    EXPECT_NE(wrongType.error().message.find("Error DD99"), std::string::npos) << wrongType.error().message;
    // A missing file and a truncated plist are refused too; no code is checked for them.
    EXPECT_FALSE(packManifest(tempDir() / "missing.plist"));
    writeText(tempDir() / "broken.plist", "<plist><dict><key>Values</key>");
    EXPECT_FALSE(packManifest(tempDir() / "broken.plist"));
}

TEST(PackTest, SealedPayloadsNeverReadAsText) {
    // Small payloads are the likeliest to come out as valid UTF-8 by chance; padding fixes them.
    for (int i = 0; i < 3000; ++i) {
        PropertyList root = PropertyList::dictionary();
        root.set("n", i);
        // Each i gives a different small dictionary; every one of the 3000 must seal to bytes that
        // fail the UTF-8 check and reopen to the same n.
        const Bytes sealed = seal(root, EncryptionKey::key(), EncryptionKey::iv());
        ASSERT_FALSE(isUTF8(sealed)) << i;
        auto opened = open(sealed, EncryptionKey::key(), EncryptionKey::iv());
        ASSERT_TRUE(opened);
        EXPECT_EQ((*opened)["n"].asInt(), i);
    }
}

TEST(DumpTest, BadPayloadsGiveTheirCode) {
    // Three bytes that form no payload give exactly DD11.
    const auto garbage = dumpPayload(Bytes{0xff, 0x00, 0x13});
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message, "Error DD11");
    auto good = readFile(defaultPayload);
    ASSERT_TRUE(good);
    // A good payload resealed under another key must fail; only the first nine characters are
    // compared, so any code beginning with DD1 passes.
    auto wrongKey = resealWithWrongKey(*good);
    ASSERT_TRUE(wrongKey);
    const auto unreadable = dumpPayload(*wrongKey);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message.substr(0, 9), "Error DD1");
}

namespace {

struct ToolRun {
    // Stays -1 when the process could not be started at all.
    int status = -1;
    std::string out, err;
};

// Runs the built parlivo-config with `args`; what it wrote to each stream and its exit status.
ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PARLIVO_BIN_DIR "/parlivo-config"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<gchar*> raw;
    // g_spawn_sync takes mutable char pointers; these point into argv, which lives until the call
    // returns.
    for (auto& a : argv) raw.push_back(a.data());
    // The argument array must end with a null pointer.
    raw.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    ToolRun run;
    // Without a search-path flag, argv[0] must be a path to the program, which it is.
    if (!g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr))
        return run;
    // The captured streams are copied and then freed; a null pointer becomes an empty string.
    run.out = out ? out : "";
    run.err = err ? err : "";
    g_free(out);
    g_free(err);
    // A normal exit gives its exit code; a signal gives 128 plus its number, so SIGSEGV (11) reads
    // as 139 and a crash is never mistaken for status 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

// The command line, as a person debugging a payload uses it: the code on standard error and
// exit status 1 for a bad payload, the values on standard output and 0 for a good one.
TEST(DumpTest, CommandPrintsTheCodeOnStandardErrorAndFails) {
    // Four bytes that form no payload: DD11 plus a newline on standard error, nothing on standard
    // output.
    writeFile(tempDir() / "junk.payload", Bytes{0xff, 0x00, 0x13, 0x80});
    auto junk = runTool({"dump", (tempDir() / "junk.payload").string()});
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(junk.err, "Error DD11\n");
    EXPECT_EQ(junk.out, "");

    auto good = readFile(defaultPayload);
    ASSERT_TRUE(good);
    // Reopens the default payload, changes only Version and reseals it with the right key, so dump
    // can read it but refuses it with DD17.
    PropertyList otherVersion = *open(*good, EncryptionKey::key(), EncryptionKey::iv());
    otherVersion.set("Version", "0.0.0-other");
    writeFile(tempDir() / "other-version.payload", seal(otherVersion, EncryptionKey::key(), EncryptionKey::iv()));
    auto other = runTool({"dump", (tempDir() / "other-version.payload").string()});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "Error DD17\n");

    auto fine = runTool({"dump", defaultPayload.string()});
    EXPECT_EQ(fine.status, 0);
    EXPECT_NE(fine.out.find("<key>ProductId</key>"), std::string::npos);
}

// Help on request goes to standard output with status 0; a wrong call gets the usage on
// standard error with status 2; what is not a regular file is refused with status 1, never a
// crash and never a read without end.
TEST(CommandLineTest, HelpUsageAndFilesThatAreNoFiles) {
    // A folder sits where a file is named, so pack must refuse it instead of reading it.
    const auto dir = tempDir() / "a-folder";
    std::filesystem::create_directories(dir);
    writeText(tempDir() / "names-a-folder.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Values</key><dict/>
<key>Files</key><dict><key>InjectJsStart</key><string>a-folder</string></dict></dict></plist>)");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // a text the output must hold ("" for none at all)
        // Same as out, for standard error.
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "commands:", ""},
        {{"-h"}, 0, "usage: parlivo-config COMMAND", ""},
        {{"pack", "--help"}, 0, "usage: parlivo-config pack MANIFEST -o PAYLOAD", ""},
        {{"dump", "--help"}, 0, "Error DDnn", ""},
        {{"serve", "--help"}, 0, "--answers", ""},
        {{}, 2, "", "usage: parlivo-config COMMAND"},
        {{"frobnicate"}, 2, "", "unknown command"},
        {{"dump"}, 2, "", "usage: parlivo-config dump PAYLOAD"},
        {{"pack", "only-a-manifest"}, 2, "", "usage: parlivo-config pack"},
        {{"serve", "--port"}, 2, "", "usage: parlivo-config serve"},
        {{"serve", "--payload", "x", "--answers", "maybe"}, 2, "", "unknown answer"},
        {{"dump", dir.string()}, 1, "", "not a regular file"},
        {{"dump", "/dev/zero"}, 1, "", "not a regular file"},
        {{"pack", (tempDir() / "names-a-folder.plist").string(), "-o", (tempDir() / "out.payload").string()}, 1, "",
         "cannot read the file for \"InjectJsStart\""},
    };
    for (const auto& c : cases) {
        std::string call;
        for (const auto& a : c.args) call += " " + a;
        SCOPED_TRACE("parlivo-config" + call);
        auto run = runTool(c.args);
        EXPECT_EQ(run.status, c.status);
        // An empty expected text means the stream must be exactly empty; otherwise it only has to
        // contain the text.
        if (*c.out) {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (*c.err) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(DefaultConfigurationTest, CarriesEveryKeyAndThisVersion) {
    auto payload = readFile(defaultPayload);
    ASSERT_TRUE(payload);
    auto client = DynamicData::create(trustingSession(), {});
    ASSERT_TRUE(client->processConfigurationData(*payload, true));
    EXPECT_EQ(client->pageURL(), "https://web.whatsapp.com/");
    // patches() must equal an empty list: present, with no entries.
    EXPECT_EQ(client->patches(), std::vector<TextPatch>{});
    EXPECT_NE(client->userAgent()->find("Mozilla/5.0"), std::string::npos);
    // The start script is the knowledge of the clients' chats, then the bridge that uses it.
    const std::string start = client->injectionScriptStart().value_or("");
    // find gives npos for a missing name, so both names are checked as present before their order
    // is compared.
    const auto chats = start.find("window.wqChats"), bridge = start.find("window.wqSendMessageToChatWithTag");
    EXPECT_NE(chats, std::string::npos);
    EXPECT_NE(bridge, std::string::npos);
    EXPECT_LT(chats, bridge);
}

TEST(PackTest, AFileListIsJoinedInItsOrderAndAnEmptyListIsRefused) {
    const auto manifest = writeManifest();
    const auto dir = manifest.parent_path();
    writeText(dir / "first.js", "var a = 1;");  // no line break of its own: one is put after it
    writeText(dir / "second.js", "var b = 2;\n");
    std::string text = readText(manifest);
    const std::string single = "<key>InjectJsStart</key><string>start.js</string>";
    // Replaces the single script name with a list of two files, in this order.
    text.replace(text.find(single), single.size(),
                 "<key>InjectJsStart</key><array><string>first.js</string><string>second.js</string></array>");
    writeText(manifest, text);
    auto payload = packManifest(manifest);
    ASSERT_TRUE(payload) << payload.error().message;
    auto client = DynamicData::create(trustingSession(), {});
    ASSERT_TRUE(client->processConfigurationData(*payload, true));
    // first.js gains a line break; second.js already ends with one, so none is added after it.
    EXPECT_EQ(client->injectionScriptStart(), "var a = 1;\nvar b = 2;\n");

    const std::string list = "<array><string>first.js</string><string>second.js</string></array>";
    // An empty list must be refused, and the message must name the key.
    text.replace(text.find(list), list.size(), "<array/>");
    writeText(manifest, text);
    const auto noFile = packManifest(manifest);
    ASSERT_FALSE(noFile);
    EXPECT_NE(noFile.error().message.find("InjectJsStart"), std::string::npos) << noFile.error().message;
}

// The stand-in configuration names "the server that serves it" as https://127.0.0.1:0; the server
// puts its own origin there, and only there.
TEST(RebaseOriginTest, RewritesTheSelfOriginAndNothingElse) {
    const auto standin = readFile(PARLIVO_BUILD_DIR "/config/standin.payload");
    ASSERT_TRUE(standin);
    auto root = open(*standin, EncryptionKey::key(), EncryptionKey::iv());
    ASSERT_TRUE(root);
    EXPECT_EQ((*root)["PageURL"].stringOr(), "https://127.0.0.1:0/");
    // Port 0 is rewritten only when it ends the authority, that is when it is followed by nothing,
    // a path, a query or a fragment; :0123 and :00 are other port texts and stay, as does any
    // other host.
    const std::pair<const char*, const char*> cases[] = {
        {"https://127.0.0.1:0", "https://127.0.0.1:4711"},
        {"https://127.0.0.1:0/index.html?startup=manual", "https://127.0.0.1:4711/index.html?startup=manual"},
        {"https://127.0.0.1:0?x", "https://127.0.0.1:4711?x"},
        {"https://127.0.0.1:0#top", "https://127.0.0.1:4711#top"},
        {"https://127.0.0.1:0123/", "https://127.0.0.1:0123/"},
        {"https://127.0.0.1:00/", "https://127.0.0.1:00/"},
        {"https://web.whatsapp.com/", "https://web.whatsapp.com/"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        // Each case seals a copy with only PageURL changed, rebases it, reopens it and checks that
        // UserAgent is left equal.
        PropertyList variant = *root;
        variant.set("PageURL", before);
        auto rebased = rebaseOrigin(seal(variant, EncryptionKey::key(), EncryptionKey::iv()), selfOrigin,
                                    "https://127.0.0.1:4711");
        ASSERT_TRUE(rebased);
        auto opened = open(*rebased, EncryptionKey::key(), EncryptionKey::iv());
        ASSERT_TRUE(opened);
        EXPECT_EQ((*opened)["PageURL"].stringOr(), after);
        EXPECT_EQ((*opened)["UserAgent"], (*root)["UserAgent"]);
    }
    // Nothing to rewrite: the very same bytes; no payload: none.
    EXPECT_EQ(rebaseOrigin(*readFile(defaultPayload), selfOrigin, "https://127.0.0.1:1"), *readFile(defaultPayload));
    EXPECT_FALSE(rebaseOrigin(Bytes{0x6e, 0x6f}, selfOrigin, "https://127.0.0.1:1"));
}

// The test road to the stand-in page, over plain HTTP here: where a new page starts, commands
// in order after a given one, polls that end when the server stops, records line by line.
TEST(PageChannelTest, CarriesCommandsAndRecords) {
    // The record callback runs on a server thread, so records is guarded while it is written and
    // read.
    std::mutex recordsMutex;
    std::vector<std::string> records;
    PageChannel channel([&](std::string_view line) {
        std::lock_guard lock(recordsMutex);
        records.emplace_back(line);
    });
    httplib::Server server;
    channel.attach(server);
    // Binds a free port first, so the port is known before listen_after_bind starts serving on its
    // own thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    // Longer than the 30-second waits the polls ask for, so the client does not give up first.
    client.set_read_timeout(60);
    auto get = [&](const std::string& query) {
        auto answer = client.Get(("/__standin/commands?" + query).c_str());
        return answer ? answer->body : std::string("no answer");
    };

    // Before any send, after=-1 gives position 0 and no commands.
    EXPECT_EQ(get("after=-1"), R"({"last":0,"commands":[]})");
    // A waiting poll gets the command as soon as it is sent.
    std::string waited;
    // This poll waits up to 30 seconds; the send below returns sequence 1 and must answer it with
    // that command.
    std::thread poll([&] { waited = httplib::Client("127.0.0.1", port).Get("/__standin/commands?after=0&wait=30")->body; });
    EXPECT_EQ(channel.send(R"({"eval":"1"})"), 1);
    poll.join();
    EXPECT_EQ(waited, R"({"last":1,"commands":[{"seq":1,"command":{"eval":"1"}}]})");
    EXPECT_EQ(channel.send(R"({"post":"logHandler","body":"x"})"), 2);
    // after=1 returns only what follows seq 1; wait=0 answers at once.
    EXPECT_EQ(get("after=1&wait=0"), R"({"last":2,"commands":[{"seq":2,"command":{"post":"logHandler","body":"x"}}]})");
    EXPECT_EQ(get("after=2&wait=0"), R"({"last":2,"commands":[]})");
    // after=-1 gives the current position but none of the earlier commands.
    EXPECT_EQ(get("after=-1"), R"({"last":2,"commands":[]})");

    // Four lines, one of them blank: the blank line is dropped, leaving three records in order,
    // and the post is answered 204.
    auto posted = client.Post("/__standin/records", "{\"a\":1}\n\n{\"b\":2}\n{\"c\":3}", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 204);
    {
        std::lock_guard lock(recordsMutex);
        EXPECT_EQ(records, (std::vector<std::string>{R"({"a":1})", R"({"b":2})", R"({"c":3})"}));
    }

    // Stopping answers a poll that would otherwise wait its full time (whether it came before
    // or after).
    std::string last;
    std::thread stopping([&] { last = httplib::Client("127.0.0.1", port).Get("/__standin/commands?after=2&wait=30")->body; });
    // close must answer the waiting poll with last 2 and no commands instead of leaving it for 30
    // seconds.
    channel.close();
    stopping.join();
    EXPECT_EQ(last, R"({"last":2,"commands":[]})");
    // stop ends listen_after_bind so the serving thread can be joined.
    server.stop();
    serving.join();
}

TEST(AnswerTest, ParsesTheServersAnswerWords) {
    EXPECT_EQ(Answer::parse("payload")->kind, Answer::Kind::payload);
    // Only the first colon splits; the rest, commas and colons included, is the text.
    EXPECT_EQ(Answer::parse("text:a,b:c")->text, "a,b:c");
    EXPECT_EQ(Answer::parse("slow:0.25")->seconds, 0.25);
    EXPECT_EQ(Answer::parse("wrong-key")->kind, Answer::Kind::wrongKey);
    // Refused: empty input, slow with no, non-numeric or negative seconds, text with no colon, and
    // unknown words.
    for (const char* bad : {"", "slow:", "slow:x", "slow:-1", "text", "nonsense"}) EXPECT_FALSE(Answer::parse(bad)) << bad;
}

// The whole road: the built server, real TLS on loopback, the client's retry ladder.
class ServeTest : public ::testing::Test {
protected:
    // Each test starts with only a program name as its arguments; the alternate-path test changes
    // them and puts them back.
    void SetUp() override { platform::ProcessInfo::setArguments({"parlivo-for-whatsapp"}); }

    std::shared_ptr<DynamicData> clientFor(const ServeProcess& server, platform::URLSession& session = trustingSession()) {
        auto client = DynamicData::create(session, {server.host(), "localhost:" + std::to_string(server.port())});
        client->addDelegate(delegate);
        // The server is an instrumented program in the sanitizer pass: its answers take longer.
        client->timeout = 5 * testsupport::timeScale();
        // retries() reads lines under the same mutex.
        client->setLogObserver([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
        return client;
    }

    bool runUntilResult() {
        // Spins the run loop for up to 30 seconds, scaled as every wait of the tests, until the
        // delegate holds a result; false on time-out.
        return testsupport::runLoopUntil([&] { return !delegate->results.empty(); }, 30);
    }

    size_t retries() {
        std::lock_guard lock(mutex);
        // Counts log lines that begin with "Retrying: "; rfind from position 0 checks only the
        // prefix.
        return size_t(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Retrying: ", 0) == 0; }));
    }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(ServeTest, StandinConfigurationNamesTheServersOwnOrigin) {
    // The server also serves the fixture page and the page channel.
    ServeProcess server({"--payload", PARLIVO_BUILD_DIR "/config/standin.payload", "--static",
                         PARLIVO_FIXTURES_DIR "/standin/page", "--page-channel"});
    ASSERT_GT(server.port(), 0);
    auto client = clientFor(server);
    client->startDownload();
    ASSERT_TRUE(runUntilResult());
    ASSERT_EQ(delegate->results, std::vector<bool>{true});
    // The payload names the self origin; the server puts in its own host, so both URLs name it.
    EXPECT_EQ(client->pageURL(), "https://" + server.host() + "/");
    EXPECT_EQ(client->baseURL(), "https://" + server.host() + "/");
}

TEST_F(ServeTest, VerifiedDownloadOverTLS) {
    ServeProcess server({"--payload", defaultPayload.string()});
    ASSERT_GT(server.port(), 0);
    auto client = clientFor(server);
    client->startDownload();
    ASSERT_TRUE(runUntilResult());
    EXPECT_EQ(delegate->results, std::vector<bool>{true});
    // The client caches exactly the bytes served.
    EXPECT_EQ(client->cachedData, *readFile(defaultPayload));
    EXPECT_EQ(client->pageURL(), "https://web.whatsapp.com/");
    EXPECT_EQ(retries(), 0u);
    EXPECT_EQ(server.stop(), 0);  // SIGTERM ends it cleanly
}

TEST_F(ServeTest, APortInUseIsRefused) {
    // Sharing the port would let a stale server answer some of the program's requests.
    ServeProcess first({"--payload", defaultPayload.string()});
    ASSERT_GT(first.port(), 0);
    // The second server asks for the first one's port; port 0 means it never listened, and stop
    // gives its failure status 1.
    ServeProcess second({"--payload", defaultPayload.string(), "--port", std::to_string(first.port())});
    EXPECT_EQ(second.port(), 0);
    EXPECT_EQ(second.stop(), 1);
}

TEST_F(ServeTest, SecondServerAndAlternatePath) {
    auto alternate = packManifest(writeManifest());
    ASSERT_TRUE(alternate) << alternate.error().message;
    writeFile(tempDir() / "alternate.payload", *alternate);
    ServeProcess server({"--payload", defaultPayload.string(), "--alternate-payload",
                         (tempDir() / "alternate.payload").string()});
    // -server2 with -alternate must lead the client to the alternate payload; UserAgent Agent/2
    // from writeManifest proves it got that one.
    platform::ProcessInfo::setArguments({"p", "-server2", "-alternate"});
    auto client = clientFor(server);
    client->startDownload();
    ASSERT_TRUE(runUntilResult());
    // Puts the arguments back before the checks, so a failed assertion cannot leave them for later
    // tests.
    platform::ProcessInfo::setArguments({"p"});
    EXPECT_EQ(delegate->results, std::vector<bool>{true});
    EXPECT_EQ(client->userAgent(), "Agent/2");
}

TEST_F(ServeTest, FailuresEndInTheirCodesAfterThreeAttempts) {
    struct Case {
        std::vector<std::string> serverOptions;
        std::string code;
        long urlErrorCode;  // 0: no error object expected to be in the URL domain
        double timeout;     // as on an idle machine; scaled, except where the time-out is the point
    } cases[] = {
        {{"--answers", "text:<b>maintenance</b>"}, "Error DD02: <b>maintenance</b>", 0, 5},
        {{"--answers", "empty"}, "Error DD02: ", 0, 5},
        {{"--answers", "wrong-key"}, "Error DD11", 0, 5},
        {{"--answers", "drop"}, "Error DD01", platform::URLErrorCode::networkConnectionLost, 5},
        // The answer would come long after the time-out, however busy the machine; the server's
        // stop ends its wait (checked at the end of each case).
        {{"--answers", "slow:600"}, "Error DD01", platform::URLErrorCode::timedOut, 0.2},
        // A server with no configuration for this version answers with a 404 page: a text answer.
        {{"--version", "0.0.0-other"}, "Error DD02: No configuration for this version", 0, 5},
    };
    for (const auto& c : cases) {
        // The last option names the case, e.g. slow:600.
        SCOPED_TRACE(c.serverOptions.back());
        // Clears shared state so each case counts only its own results and log lines.
        delegate->results.clear();
        lines.clear();
        std::vector<std::string> options{"--payload", defaultPayload.string()};
        options.insert(options.end(), c.serverOptions.begin(), c.serverOptions.end());
        ServeProcess server(options);
        auto client = clientFor(server);
        // The slow case uses its 0.2 seconds as is; any other case scales, e.g. 5 seconds with a
        // scale of 3 gives 15.
        client->timeout = c.urlErrorCode == platform::URLErrorCode::timedOut ? c.timeout : c.timeout * testsupport::timeScale();
        client->startDownload();
        ASSERT_TRUE(runUntilResult());
        EXPECT_EQ(delegate->results, std::vector<bool>{false});
        EXPECT_EQ(client->errorDescription, c.code);
        // Three attempts: two Retrying lines, and retryCount back at 0 once the client gives up.
        EXPECT_EQ(retries(), 2u);
        EXPECT_EQ(client->retryCount, 0);
        if (c.urlErrorCode) {
            ASSERT_TRUE(client->error);
            EXPECT_EQ(client->error->domain, platform::URLErrorDomain);
            EXPECT_EQ(client->error->code, c.urlErrorCode);
        }
        // Even the slow server, still waiting on its answer, must exit with 0 when stopped.
        EXPECT_EQ(server.stop(), 0);
    }
}

// What a server sends is bounded: a message is kept only up to its first kilobyte (cut between
// characters, never inside one), and an answer larger than any payload is not taken in at all.
TEST_F(ServeTest, AServersMessageAndAnswerAreBounded) {
    // 1023 one-byte characters and then é, which takes two bytes, straddle the 1024-byte bound;
    // the cut falls before é, leaving the 1023 a's.
    const std::string message = std::string(1023, 'a') + "\u00e9" + std::string(5000, 'b');
    {
        ServeProcess server({"--payload", defaultPayload.string(), "--answers", "text:" + message});
        auto client = clientFor(server);
        client->startDownload();
        ASSERT_TRUE(runUntilResult());
        EXPECT_EQ(client->errorDescription, "Error DD02: " + std::string(1023, 'a'));
    }
    delegate->results.clear();
    const auto huge = tempDir() / "huge.payload";
    // One byte over the client's maximum payload size, all 0xff.
    writeFile(huge, Bytes(DynamicData::maximumPayloadSize + 1, 0xff));
    ServeProcess server({"--payload", huge.string()});
    auto client = clientFor(server);
    // 32 MiB over TLS from an instrumented server on a busy machine: a bound, not a pace.
    client->timeout = 60 * testsupport::timeScale();
    client->startDownload();
    ASSERT_TRUE(runUntilResult());
    EXPECT_EQ(delegate->results, std::vector<bool>{false});
    // An answer too large to take in ends as DD01 with a lost connection, like a dropped one.
    EXPECT_EQ(client->errorDescription, "Error DD01");
    ASSERT_TRUE(client->error);
    EXPECT_EQ(client->error->code, platform::URLErrorCode::networkConnectionLost);
    std::filesystem::remove(huge);
}

TEST_F(ServeTest, SuccessOnTheSecondAttemptKeepsTheCount) {
    // The first answer drops the connection; the second serves the payload.
    ServeProcess server({"--payload", defaultPayload.string(), "--answers", "drop,payload"});
    auto client = clientFor(server);
    client->startDownload();
    ASSERT_TRUE(runUntilResult());
    EXPECT_EQ(delegate->results, std::vector<bool>{true});
    // After one retry the count stays at 1 instead of being reset.
    EXPECT_EQ(client->retryCount, 1);
    EXPECT_EQ(retries(), 1u);
}

TEST_F(ServeTest, UntrustedCertificateIsASecureConnectionFailure) {
    ServeProcess server({"--payload", defaultPayload.string()});
    // A session that trusts only the system store, without the build's CA, so the server's
    // certificate fails to verify.
    platform::URLSession systemStoreOnly({"", "system-store"});
    auto client = clientFor(server, systemStoreOnly);
    client->startDownload();
    ASSERT_TRUE(runUntilResult());
    EXPECT_EQ(delegate->results, std::vector<bool>{false});
    EXPECT_EQ(client->errorDescription, "Error DD01");
    ASSERT_TRUE(client->error);
    EXPECT_EQ(client->error->code, platform::URLErrorCode::secureConnectionFailed);
}
