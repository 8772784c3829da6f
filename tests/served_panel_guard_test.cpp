// The served panel's safety rules: where it listens, which requests it refuses, and the
// settings text that travels on one scenario line.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "kelvra-sim/request_head_bound.h"
#include "kelvra-sim/runner.h"
#include "kelvra-sim/serve_guard.h"
#include "kelvra-sim/settings_text.h"

namespace kelvra::simrun {
namespace {

// Each row is parsed on its own. A bare port gets the loopback address, the IPv6 loopback is
// written in brackets and needs a port, and port 0 is a valid request, told apart from a refusal
// by the address being present.
TEST(ServeEndpointTest, ListensOnTheLoopbackUnlessAnAddressIsGiven) {
    const struct {
        const char* text;
        std::optional<std::string> address;  // none: refused
        // Compared only when an address is present; refused rows carry a 0 that nothing reads.
        std::uint16_t port;
    } cases[] = {
        {"8080", "127.0.0.1", 8080},
        {"0", "127.0.0.1", 0},
        {"127.0.0.1:0", "127.0.0.1", 0},
        {"0.0.0.0:9000", "0.0.0.0", 9000},
        {"192.168.1.20:65535", "192.168.1.20", 65535},
        {"65536", std::nullopt, 0},
        // The loopback's name is taken as its address, never looked up.
        {"localhost:8080", "127.0.0.1", 8080},
        {"[::1]:0", "::1", 0},
        {"[::1]", std::nullopt, 0},
        {"example.com:8080", std::nullopt, 0},  // a name could be rebound; only addresses
        {"[::2]:80", std::nullopt, 0},
        {"1.2.3:80", std::nullopt, 0},
        {"1.2.3.256:80", std::nullopt, 0},
        {"127.0.0.1:", std::nullopt, 0},
        {"-1", std::nullopt, 0},
        {"0x50", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const std::optional<ServeEndpoint> endpoint = ParseServeEndpoint(c.text);
        // A mismatch ends the test here, so *c.address below is read only when the row has an
        // address.
        ASSERT_EQ(endpoint.has_value(), c.address.has_value()) << c.text;
        if (endpoint) {
            EXPECT_EQ(endpoint->address, *c.address) << c.text;
            EXPECT_EQ(endpoint->port, c.port) << c.text;
        }
    }
}

TEST(ServeEndpointTest, AMalformedAddressIsAUsageErrorBeforeAnythingRuns) {
    // Three separate ways to fail: a host name, a letter after the port's digits, and a port above
    // 65535.
    for (const char* address : {"example.com:8080", "8080x", "127.0.0.1:99999"}) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunKelvraSim({"--serve", address}, in, out, err), 2) << address;
        EXPECT_TRUE(err.str().starts_with(std::string("kelvra-sim: --serve needs [ADDRESS:]PORT, "
                                                      "not '") +
                                          address + "'\nusage: kelvra-sim "))
            << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

// The "-" argument makes the run read its opening script from in. The error names the failing
// line: the second script's first line is accepted, so its error is at <stdin>:2.
TEST(ServeEndpointTest, AnErrorOfTheOpeningScriptEndsTheRunBeforeAnythingIsServed) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"quit\n", "kelvra-sim: <stdin>:1: 'quit' would end the panel before it is served\n"},
        {"start /RUN\nfrobnicate\n", "kelvra-sim: <stdin>:2: unknown command 'frobnicate'\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.script);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunKelvraSim({"--serve", "127.0.0.1:0", "-"}, in, out, err), 2) << c.script;
        // The whole error text is compared, so a further line, such as the announcement that the
        // panel is served, would fail the test.
        EXPECT_EQ(err.str(), c.error);
    }
}

// RequestFacts is filled by position: whether the request is a change, its Host, its Origin, and
// whether the page's header came with it. The reads here carry no Origin, so the Host decides
// them. A change also needs the header and, if it names an Origin, one that matches.
TEST(RequestGuardTest, RefusesForeignHostsAndForeignOrUnmarkedChanges) {
    const struct {
        const char* why;
        std::string address;
        RequestFacts request;
        std::optional<std::string> refusal;  // the start of the reason; none: answered
    } cases[] = {
        {"a read from the page",
         "127.0.0.1",
         {false, "127.0.0.1:8080", std::nullopt, false},
         std::nullopt},
        {"localhost is the loopback",
         "127.0.0.1",
         {false, "localhost:8080", std::nullopt, false},
         std::nullopt},
        {"DNS rebinding: another name",
         "127.0.0.1",
         {false, "attacker.example:8080", std::nullopt, false},
         "the Host 'attacker.example:8080'"},
        {"another port",
         "127.0.0.1",
         {false, "127.0.0.1:8081", std::nullopt, false},
         "the Host '127.0.0.1:8081'"},
        {"no port", "127.0.0.1", {false, "127.0.0.1", std::nullopt, false}, "the Host"},
        {"no Host at all", "127.0.0.1", {false, std::nullopt, std::nullopt, false}, "the Host ''"},
        {"IPv6's loopback in brackets",
         "::1",
         {false, "[::1]:8080", std::nullopt, false},
         std::nullopt},
        {"localhost is IPv6's loopback too",
         "::1",
         {false, "localhost:8080", std::nullopt, false},
         std::nullopt},
        {"a change from the page on IPv6's loopback",
         "::1",
         {true, "[::1]:8080", "http://[::1]:8080", true},
         std::nullopt},
        {"the IPv4 loopback is not IPv6's",
         "::1",
         {false, "127.0.0.1:8080", std::nullopt, false},
         "the Host"},
        {"localhost is not another address",
         "192.168.1.20",
         {false, "localhost:8080", std::nullopt, false},
         "the Host"},
        {"any address literal when listening on all",
         "0.0.0.0",
         {false, "10.0.0.7:8080", std::nullopt, false},
         std::nullopt},
        {"but no name when listening on all",
         "0.0.0.0",
         {false, "panel.example:8080", std::nullopt, false},
         "the Host"},
        {"a change from the page",
         "127.0.0.1",
         {true, "127.0.0.1:8080", "http://127.0.0.1:8080", true},
         std::nullopt},
        {"a change without Origin (not a browser)",
         "127.0.0.1",
         {true, "127.0.0.1:8080", std::nullopt, true},
         std::nullopt},
        {"a change without the page's header",
         "127.0.0.1",
         {true, "127.0.0.1:8080", "http://127.0.0.1:8080", false},
         "a change needs the page's"},
        {"a change from another site",
         "127.0.0.1",
         {true, "127.0.0.1:8080", "http://attacker.example", true},
         "the Origin 'http://attacker.example'"},
        {"a change from another port of ours",
         "127.0.0.1",
         {true, "127.0.0.1:8080", "http://127.0.0.1:8081", true},
         "the Origin"},
        {"a change from the opaque origin",
         "127.0.0.1",
         {true, "127.0.0.1:8080", "null", true},
         "the Origin 'null'"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = RefusalOf(c.request, c.address, 8080);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value())
            << c.why << ": " << refusal.value_or("answered");
        if (refusal) {
            // The start of the reason tells which rule refused: Host, page header or Origin. Rows
            // that include the quoted value also check that the reason repeats what was sent, or
            // '' for a missing Host.
            EXPECT_TRUE(refusal->starts_with(*c.refusal))
                << c.why << ": " << refusal.value_or("answered");
        }
    }
}

// Browsers leave the default port out of Host and Origin.
TEST(RequestGuardTest, OnPortEightyTheHostAndTheOriginMayLeaveThePortOut) {
    const struct {
        const char* why;
        std::uint16_t port;
        RequestFacts request;
        std::optional<std::string> refusal;  // the start of the reason; none: answered
    } cases[] = {
        {"a browser's Host", 80, {false, "127.0.0.1", std::nullopt, false}, std::nullopt},
        {"the port named", 80, {false, "127.0.0.1:80", std::nullopt, false}, std::nullopt},
        {"localhost", 80, {false, "localhost", std::nullopt, false}, std::nullopt},
        {"no port on another port", 8080, {false, "127.0.0.1", std::nullopt, false}, "the Host"},
        {"an empty port", 80, {false, "127.0.0.1:", std::nullopt, false}, "the Host"},
        {"a browser's change", 80, {true, "127.0.0.1", "http://127.0.0.1", true}, std::nullopt},
        {"the Origin names the port, the Host does not",
         80,
         {true, "127.0.0.1", "http://127.0.0.1:80", true},
         std::nullopt},
        {"the Host names the port, the Origin does not",
         80,
         {true, "127.0.0.1:80", "http://127.0.0.1", true},
         std::nullopt},
        {"an Origin of another port",
         80,
         {true, "127.0.0.1", "http://127.0.0.1:8080", true},
         "the Origin"},
        {"an Origin of another name",
         80,
         {true, "127.0.0.1", "http://localhost", true},
         "the Origin"},
        {"an Origin of another scheme",
         80,
         {true, "127.0.0.1", "https://127.0.0.1", true},
         "the Origin"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = RefusalOf(c.request, "127.0.0.1", c.port);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value())
            << c.why << ": " << refusal.value_or("answered");
        if (refusal) {
            EXPECT_TRUE(refusal->starts_with(*c.refusal))
                << c.why << ": " << refusal.value_or("answered");
        }
    }
}

// Where the head of a request ends or passes a bound, byte by byte as the server reads it.
TEST(RequestHeadBoundTest, EndsAtTheBlankLineAndRefusesPastEachBound) {
    using Verdict = RequestHeadBound::Verdict;
    // One such line is 8 + 1000 + 2 = 1010 bytes. It has to stay within the bound of a single
    // line, or the row for too many headers would stop with kLineTooLong instead.
    const std::string headerLine = "X-Many: " + std::string(1000, 'a') + "\r\n";
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    // Grows past the bound so that a byte at index kMostHeadBytes exists. The bytes before it fill
    // the bound exactly, and this one is refused.
    while (manyHeaders.size() <= kMostHeadBytes)
        manyHeaders += headerLine;
    const struct {
        const char* why;
        std::string bytes;
        // Counted from 0. "GET / HTTP/1.1" with its line end is 16 bytes, so the blank line after
        // it is bytes 16 and 17, and the head ends at 17. The line bound includes the line end: 5
        // + (kMostHeadLineBytes - 16) + 9 + 2 is exactly kMostHeadLineBytes.
        std::size_t stopsAt;  // the byte with the first verdict other than kInHead
        Verdict verdict;
        // Tells an overlong request line from an overlong header line, which gets the same
        // verdict.
        bool inRequestLine;
    } cases[] = {
        {"a browser's head", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 34, Verdict::kHeadEnded,
         false},
        {"a head without headers", "GET / HTTP/1.1\r\n\r\n", 17, Verdict::kHeadEnded, false},
        // The HTTP library skips a line that ends without "\r", and takes a blank first line
        // as the request line.
        {"a bare line end is no blank line", "GET / HTTP/1.1\r\n\n\r\n", 18, Verdict::kHeadEnded,
         false},
        {"a blank request line", "\r\nGET / HTTP/1.1\r\n\r\n", 19, Verdict::kHeadEnded, false},
        {"the longest request line",
         "GET /" + std::string(kMostHeadLineBytes - 16, 'a') + " HTTP/1.1\r\n\r\n",
         kMostHeadLineBytes + 1, Verdict::kHeadEnded, false},
        {"a request line one byte longer",
         "GET /" + std::string(kMostHeadLineBytes - 15, 'a') + " HTTP/1.1\r\n\r\n",
         kMostHeadLineBytes, Verdict::kLineTooLong, true},
        {"a header line too long",
         "GET / HTTP/1.1\r\nX-Long: " + std::string(kMostHeadLineBytes, 'a'),
         16 + kMostHeadLineBytes, Verdict::kLineTooLong, false},
        {"too many headers", manyHeaders, kMostHeadBytes, Verdict::kHeadTooLong, false},
    };
    for (const auto& c : cases) {
        RequestHeadBound head;
        std::size_t at = 0;
        Verdict verdict = Verdict::kInHead;
        for (; at < c.bytes.size(); ++at) {
            verdict = head.Take(c.bytes[at]);
            // Leaves at on the byte that drew the verdict. If none did, at ends as the size of the
            // input, which no row expects.
            if (verdict != Verdict::kInHead)
                break;
        }
        EXPECT_EQ(at, c.stopsAt) << c.why;
        EXPECT_EQ(verdict, c.verdict) << c.why;
        EXPECT_EQ(head.inRequestLine(), c.inRequestLine) << c.why;
        EXPECT_EQ(head.ended(), c.verdict == Verdict::kHeadEnded) << c.why;
    }
}

TEST(SettingsTextTest, AWholeFileSurvivesOneScenarioLine) {
    // Blanks stand at both ends, where trimming a line would lose them, and a backslash stands
    // right before a line end, where its escape must not run into the next one.
    const std::string file =
        "  [OSDUI]\r\nBtnSide=RIGHT # a comment\r\n\tyBtn1=93.0\tx\r\nPath=C:\\Kelvra\\\r\n \t";
    const std::string line = EscapeSettingsText(file);
    // Blanks at the ends become \x20 and \x09, while a tab further in becomes \t and inner spaces
    // stay as they are. A backslash is doubled, and # turns into \x23.
    EXPECT_EQ(line,
              "\\x20\\x20[OSDUI]\\r\\nBtnSide=RIGHT \\x23 a comment\\r\\n\\tyBtn1=93.0\\tx\\r\\n"
              "Path=C:\\\\Kelvra\\\\\\r\\n\\x20\\x09");
    EXPECT_EQ(line.find('#'), std::string::npos);
    EXPECT_EQ(UnescapeSettingsText(line), file);
}

TEST(SettingsTextTest, BadEscapesAreRefused) {
    // In order: a backslash with nothing after it, an unknown letter, one hex digit where two are
    // needed, two characters that are not hex digits, and no digits. One bad escape refuses the
    // whole text.
    for (const char* text : {"a\\", "\\q", "\\x4", "\\xZZ", "\\x"})
        EXPECT_EQ(UnescapeSettingsText(text), std::nullopt) << text;
    // Each escape takes two digits: 41 gives A, 62 gives b.
    EXPECT_EQ(UnescapeSettingsText("\\x41\\x62"), "Ab");
}

}  // namespace
}  // namespace kelvra::simrun
