// The served panel under hostile or careless clients: every row starts kelvra-sim --serve on
// 127.0.0.1, does what such clients do, checks what the panel answered them, and then that a
// well-formed client is still answered within a second while those clients hold their
// connections, and that the signal ends the panel within a second.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvra-sim/panel_recording.h"
#include "served_panel_process.h"

namespace kelvra::served {
namespace {

using namespace std::chrono_literals;

// What a well-formed request and the end of the panel may take; the sanitizers run the panel
// several times slower.
#ifdef KELVRA_SANITIZED
constexpr Clock::duration kPrompt = 5s;
#else
constexpr Clock::duration kPrompt = 1s;
#endif
// How many connections each crowd of careless clients opens.
constexpr int kCrowd = 50;
constexpr std::size_t kGibibyte = std::size_t{1} << 30;
// A client that got this far without an answer was not stopped at the panel's bounds.
constexpr std::size_t kMostSentBeforeRefusal = std::size_t{16} << 20;

std::optional<Answer> Command(std::uint16_t port, const std::string& line,
                              Clock::duration limit = kPrompt) {
    return Exchange(
        port, PageRequest(port, "POST", "/api/command", nlohmann::json{{"line", line}}.dump()),
        limit);
}

void ExpectCommandAnswers(std::uint16_t port, const std::string& line, int status) {
    const std::optional<Answer> answer = Command(port, line);
    ASSERT_TRUE(answer) << line.substr(0, 40) << ": no answer within the time";
    EXPECT_EQ(answer->status, status) << line.substr(0, 40) << ": " << answer->body;
}

// What a well-formed client asks most: the state, which the panel keeps ready, and the screen,
// which the panel's own thread composes.
void ExpectAnswersPromptly(std::uint16_t port) {
    for (const char* path : {"/api/state", "/api/screen"}) {
        const std::optional<Answer> answer =
            Exchange(port, PageRequest(port, "GET", path), kPrompt);
        ASSERT_TRUE(answer) << "a well-formed GET " << path << " had no answer within the time";
        EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
    }
}

std::string Head(std::uint16_t port, const std::string& requestLine, const std::string& headers) {
    return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nX-Kelvra-Page: 1\r\n" + headers;
}

// Chunks of 64 KiB of blanks, made as they are sent.
std::string Chunk(std::size_t) {
    return "10000\r\n" + std::string(65536, ' ') + "\r\n";
}

std::string Letters(std::size_t) {
    return std::string(65536, 'a');
}

// A header line of 8000 letters, under the bound of a line.
std::string HeaderLine(std::size_t offset) {
    return "X-Header-" + std::to_string(offset) + ": " + std::string(8000, 'a') + "\r\n";
}

void ExpectRefusedEarly(const Client::Streamed& streamed, int status) {
    ASSERT_TRUE(streamed.answer) << "no answer after " << streamed.sent << " bytes";
    EXPECT_EQ(streamed.answer->status, status) << streamed.answer->body;
    EXPECT_LT(streamed.sent, kMostSentBeforeRefusal);
}

void HoldPartialHeads(std::uint16_t port, std::vector<Client>& held) {
    for (int i = 0; i < kCrowd; ++i) {
        Client& client = held.emplace_back(port);
        ASSERT_TRUE(client.Send("GET /api/state HTTP/1.1\r\nHo", Clock::now() + kPrompt));
    }
}

void HoldLongPolls(std::uint16_t port, std::vector<Client>& held) {
    // The panel as it is now, so that the waits have nothing to return for.
    const std::optional<Answer> now =
        Exchange(port, PageRequest(port, "GET", "/api/wait?generation=0&output=0"), kPrompt);
    ASSERT_TRUE(now);
    const nlohmann::json seen = nlohmann::json::parse(now->body);
    const std::string path =
        "/api/wait?generation=" + seen["generation"].dump() + "&output=" + seen["output"].dump();
    for (int i = 0; i < kCrowd; ++i) {
        Client& client = held.emplace_back(port);
        ASSERT_TRUE(client.Send(PageRequest(port, "GET", path), Clock::now() + kPrompt));
    }
}

// A command that takes long, left running on a connection of its own.
void HoldCommand(std::uint16_t port, const std::string& line, std::vector<Client>& held) {
    Client& client = held.emplace_back(port);
    ASSERT_TRUE(client.Send(
        PageRequest(port, "POST", "/api/command", nlohmann::json{{"line", line}}.dump()),
        Clock::now() + kPrompt));
    EXPECT_FALSE(client.Receive(Clock::now() + 200ms)) << line << " ended at once";
}

struct ClientsCase {
    const char* name;
    Launch launch;
    // What the clients do, with the checks of what the panel answered; the connections left in
    // `held` stay open until the panel has ended.
    std::function<void(ServedPanel& panel, std::vector<Client>& held)> act;
    int endSignal = SIGTERM;
    // Listening on port 80 needs the right to, and the port free.
    bool skipUnlessServing = false;
};

class ServedPanelClientsTest : public ::testing::TestWithParam<ClientsCase> {};

TEST_P(ServedPanelClientsTest, AnswersAWellFormedClientAndEndsOnItsSignal) {
    const ClientsCase& c = GetParam();
    ServedPanel panel(c.launch);
    if (!panel.serving() && c.skipUnlessServing)
        GTEST_SKIP() << "cannot listen on " << c.launch.serve << ": " << panel.standardError();
    ASSERT_TRUE(panel.serving()) << panel.standardError();
    std::vector<Client> held;
    c.act(panel, held);
    if (HasFatalFailure())
        return;
    ExpectAnswersPromptly(panel.port());
    EXPECT_EQ(panel.EndWith(c.endSignal, kPrompt), 0)
        << "the panel did not end on its signal within the time\n"
        << panel.standardError();
}

const ClientsCase kCases[] = {
    {"chunked_body_of_a_gibibyte",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         Client client(panel.port());
         ExpectRefusedEarly(
             client.StreamUntilAnswered(
                 Head(panel.port(), "POST /api/command HTTP/1.1",
                      "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"),
                 kGibibyte, Chunk, kMostSentBeforeRefusal, Clock::now() + 5 * kPrompt),
             413);
     }},
    {"body_without_a_length_ended_by_the_client",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         Client client(panel.port());
         const std::string body = "{\"line\": \"tick" + std::string(256 * 1024, ' ') + "5\"}";
         Client::Streamed streamed = client.StreamUntilAnswered(
             Head(panel.port(), "POST /api/command HTTP/1.1", "Connection: close\r\n\r\n"),
             body.size(), [&body](std::size_t) { return body; }, kMostSentBeforeRefusal,
             Clock::now() + kPrompt);
         if (!streamed.answer) {
             client.EndSending();
             streamed.answer = client.Receive(Clock::now() + kPrompt);
         }
         ExpectRefusedEarly(streamed, 413);
     }},
    {"length_beyond_the_bound",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         // Refused at its head; the panel reads on for a while, so that the client, still
         // sending, gets the answer.
         Client client(panel.port());
         ExpectRefusedEarly(
             client.StreamUntilAnswered(Head(panel.port(), "POST /api/command HTTP/1.1",
                                             "Content-Length: 1073741824\r\n\r\n"),
                                        kGibibyte, Letters, kMostSentBeforeRefusal,
                                        Clock::now() + 5 * kPrompt),
             413);
     }},
    {"refusal_before_the_body_on_a_kept_connection",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         // Its body unread, the connection ends with the answer instead of reading the body as
         // the next request.
         Client client(panel.port());
         const std::string body = R"({"line": "brightness 10"})";
         ASSERT_TRUE(client.Send(Head(panel.port(), "POST /api/command HTTP/1.1",
                                      "Origin: http://attacker.example\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n") +
                                     body + PageRequest(panel.port(), "GET", "/api/state"),
                                 Clock::now() + kPrompt));
         const std::optional<Answer> refusal = client.Receive(Clock::now() + kPrompt);
         ASSERT_TRUE(refusal);
         EXPECT_EQ(refusal->status, 403);
         EXPECT_NE(refusal->head.find("\r\nConnection: close\r\n"), std::string::npos)
             << refusal->head;
         EXPECT_FALSE(client.Receive(Clock::now() + kPrompt)) << "answered after the refusal";
     }},
    {"request_line_of_64_mib",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         Client client(panel.port());
         ExpectRefusedEarly(
             client.StreamUntilAnswered("GET /", 64 << 20, Letters, kMostSentBeforeRefusal,
                                        Clock::now() + 5 * kPrompt),
             414);
     }},
    {"header_line_of_64_mib",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         Client client(panel.port());
         ExpectRefusedEarly(client.StreamUntilAnswered(
                                Head(panel.port(), "GET /api/state HTTP/1.1", "X-Long: "), 64 << 20,
                                Letters, kMostSentBeforeRefusal, Clock::now() + 5 * kPrompt),
                            431);
     }},
    {"eight_thousand_headers_of_8_kb",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         Client client(panel.port());
         ExpectRefusedEarly(client.StreamUntilAnswered(
                                Head(panel.port(), "GET /api/state HTTP/1.1", ""), 8000 * 8000,
                                HeaderLine, kMostSentBeforeRefusal, Clock::now() + 5 * kPrompt),
                            431);
     }},
    {"slow_clients",
     {},
     [](ServedPanel& panel, std::vector<Client>& held) { HoldPartialHeads(panel.port(), held); },
     SIGINT},
    {"silent_connections",
     {},
     [](ServedPanel& panel, std::vector<Client>& held) {
         for (int i = 0; i < kCrowd; ++i)
             ASSERT_TRUE(held.emplace_back(panel.port()).connected());
     }},
    {"open_long_polls",
     {},
     [](ServedPanel& panel, std::vector<Client>& held) { HoldLongPolls(panel.port(), held); }},
    {"slow_clients_long_polls_and_a_chunked_gibibyte_at_once",
     {},
     [](ServedPanel& panel, std::vector<Client>& held) {
         HoldPartialHeads(panel.port(), held);
         HoldLongPolls(panel.port(), held);
         Client chunked(panel.port());
         ASSERT_TRUE(chunked.Send(
             Head(panel.port(), "POST /api/command HTTP/1.1",
                  "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n") +
                 "8000\r\n" + std::string(0x8000, ' ') + "\r\n",
             Clock::now() + kPrompt));
         ExpectAnswersPromptly(panel.port());
         ExpectRefusedEarly(
             chunked.StreamUntilAnswered("", kGibibyte, Chunk, kMostSentBeforeRefusal,
                                         Clock::now() + 5 * kPrompt),
             413);
     }},
    {"page_waits_of_a_day_and_of_a_minute",
     {},
     [](ServedPanel& panel, std::vector<Client>& held) {
         const std::optional<Answer> day = Command(panel.port(), "wait 86400000");
         ASSERT_TRUE(day) << "a wait of a day from the page was not refused";
         EXPECT_EQ(day->status, 400);
         EXPECT_NE(day->body.find("at most 60000 ms"), std::string::npos) << day->body;
         HoldCommand(panel.port(), "wait 60000", held);
     },
     SIGINT},
    {"ec_tool_against_a_hanging_driver",
     {.opening = "start /RUN\ndriver hang\n"},
     [](ServedPanel& panel, std::vector<Client>& held) {
         HoldCommand(panel.port(), "run kelvra-ec get 0x20", held);
     }},
    {"standard_output_nobody_reads",
     {.keepStandardOutput = true},
     [](ServedPanel& panel, std::vector<Client>&) {
         // Each answer is one line of 60 KB; the pipe takes 64 KiB, the echo's buffer 1 MiB.
         const std::string longRun = "run kelvra-ec " + std::string(60000, 'A');
         for (int i = 0; i < 24; ++i)
             ExpectCommandAnswers(panel.port(), longRun, 200);
         EXPECT_TRUE(
             panel.ReadOutputUntil("bytes of output dropped here: standard output did "
                                   "not keep up\n",
                                   5 * kPrompt));
         // And once more with the pipe full when the signal comes.
         for (int i = 0; i < 4; ++i)
             ExpectCommandAnswers(panel.port(), longRun, 200);
     }},
    {"screen_sides_beyond_what_a_display_takes",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         for (const char* line : {"screen 2147483648x1080", "display 1 32768x1080 0 1"}) {
             const std::optional<Answer> answer = Command(panel.port(), line);
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->status, 400) << line;
             EXPECT_NE(answer->body.find("count 1 to 32767 pixels"), std::string::npos)
                 << answer->body;
         }
         ExpectCommandAnswers(panel.port(), "screen 32767x1", 200);
         ExpectCommandAnswers(panel.port(), "screen 1920x1080", 200);
     }},
    {"screen_larger_than_a_picture",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         ExpectCommandAnswers(panel.port(), "screen 8192x4096", 200);
         const std::optional<Answer> frame =
             Exchange(panel.port(), PageRequest(panel.port(), "GET", "/api/screen"), kPrompt);
         ASSERT_TRUE(frame);
         EXPECT_EQ(frame->status, 413);
         EXPECT_NE(frame->body.find("larger than a picture can be"), std::string::npos)
             << frame->body.substr(0, 200);
         ExpectCommandAnswers(panel.port(), "screen 1920x1080", 200);
     }},
    {"page_in_a_frame_of_another_site",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         const std::optional<Answer> page =
             Exchange(panel.port(), PageRequest(panel.port(), "GET", "/"), kPrompt);
         ASSERT_TRUE(page);
         EXPECT_EQ(page->status, 200);
         EXPECT_NE(page->head.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos)
             << page->head;
         EXPECT_NE(page->head.find("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"),
                   std::string::npos)
             << page->head;
     }},
    {"host_without_the_default_port",
     {.serve = "127.0.0.1:80"},
     [](ServedPanel& panel, std::vector<Client>&) {
         const std::optional<Answer> page =
             Exchange(panel.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kPrompt);
         ASSERT_TRUE(page);
         EXPECT_EQ(page->status, 200) << page->body;
         const std::string body = R"({"line": "show osd"})";
         const std::optional<Answer> change = Exchange(
             panel.port(),
             "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n"
             "X-Kelvra-Page: 1\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body,
             kPrompt);
         ASSERT_TRUE(change);
         EXPECT_EQ(change->status, 200) << change->body;
     },
     SIGTERM,
     true},
    {"second_server_on_the_same_port",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         const std::string serve = "127.0.0.1:" + std::to_string(panel.port());
         ServedPanel second({.serve = serve});
         EXPECT_FALSE(second.serving()) << "a second panel serves on " << serve;
         EXPECT_EQ(second.AwaitExit(kPrompt), 2);
         EXPECT_NE(second.standardError().find("kelvra-sim: cannot listen on " + serve + "\n"),
                   std::string::npos)
             << second.standardError();
     }},
    {"recording_of_long_lines",
     {},
     [](ServedPanel& panel, std::vector<Client>&) {
         // 20 commands of 60 KB: more than the recording holds.
         const std::string longTick = "tick" + std::string(60000, ' ') + "5";
         for (int i = 0; i < 20; ++i)
             ExpectCommandAnswers(panel.port(), longTick, 200);
         const std::optional<Answer> recording = Exchange(
             panel.port(), PageRequest(panel.port(), "GET", "/api/recording.kss"), kPrompt);
         ASSERT_TRUE(recording);
         EXPECT_EQ(recording->status, 200);
         EXPECT_LE(recording->body.size(), simrun::kMostRecordedBytes + 1024);
         EXPECT_TRUE(
             recording->body.ends_with("The commands after this point ran but are not in it.\n"))
             << recording->body.substr(recording->body.size() -
                                       std::min<std::size_t>(200, recording->body.size()));
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, ServedPanelClientsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClientsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelvra::served
