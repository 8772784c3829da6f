#include "kelvra-sim/panel_server.h"

#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "kelvra-sim/output_echo.h"
#include "kelvra-sim/page_assets.h"
#include "kelvra-sim/panel_http_server.h"
#include "kelvra-sim/panel_session.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/serve_guard.h"

namespace kelvra::simrun {

namespace {
using nlohmann::json;

constexpr int kExitDone = 0;
constexpr int kExitError = 2;
constexpr int kMallocArenas = 4;
// The longest a page's wait for a change is held open.
constexpr std::chrono::seconds kLongestWait{20};
// Without a script the served panel starts as a panel boots: one instance serving the panel.
constexpr char kOpening[] = "start /RUN\n";

// Trace text need not be valid UTF-8. The replace handler substitutes bad bytes, where the default
// one would throw and lose the reply.
std::string JsonText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void ReplyError(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(JsonText({{"error", reason}}), "application/json");
}

// The body of a request read up to the bound, however it is framed (a length, chunks, or up
// to the end of the input); on refusal, the answer says why.
std::optional<std::string> BoundedBody(const httplib::ContentReader& read,
                                       httplib::Response& response) {
    std::string body;
    bool tooLarge = false;
    const bool whole = read([&](const char* data, std::size_t size) {
        tooLarge = body.size() + size > kMaxRequestBody;
        if (!tooLarge)
            body.append(data, size);
        return !tooLarge;
    });
    if (tooLarge) {
        ReplyError(response, 413,
                   "the body is larger than " + std::to_string(kMaxRequestBody) + " bytes");
        return std::nullopt;
    }
    if (!whole) {
        ReplyError(response, 400, "the body did not arrive whole");
        return std::nullopt;
    }
    return body;
}

// A parameter that is missing, not a number or too large counts as 0. For a wait that means
// "nothing seen yet": the session's first state already has generation 1, so the call returns at
// once.
std::size_t NumberParameter(const httplib::Request& request, const char* name) {
    if (!request.has_param(name))
        return 0;
    try {
        return std::stoull(request.get_param_value(name));
    } catch (const std::exception&) {
        return 0;
    }
}

void Route(httplib::Server& server, PanelSession& session) {
    server.Get(R"(/|/page\.css|/page\.js)", [](const httplib::Request& request,
                                               httplib::Response& response) {
        const PageAsset* asset = FindPageAsset(request.path);
        response.set_content(std::string(asset->content), std::string(asset->contentType).c_str());
    });
    server.Get("/api/state", [&session](const httplib::Request&, httplib::Response& response) {
        response.set_content(session.StateJson(), "application/json");
    });
    server.Get("/api/wait", [&session](const httplib::Request& request,
                                       httplib::Response& response) {
        const PanelChange seen{NumberParameter(request, "generation"),
                               NumberParameter(request, "output")};
        const PanelChange now = session.WaitForChange(seen, kLongestWait);
        response.set_content(JsonText({{"generation", now.generation}, {"output", now.outputSize}}),
                             "application/json");
    });
    server.Get("/api/output",
               [&session](const httplib::Request& request, httplib::Response& response) {
                   const std::size_t from = NumberParameter(request, "from");
                   const std::string text = session.OutputFrom(from);
                   response.set_content(JsonText({{"text", text}, {"end", from + text.size()}}),
                                        "application/json");
               });
    server.Get("/api/screen", [&session](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        const ScreenPicture picture = session.Screen();
        if (!picture.refusal.empty())
            return ReplyError(response, 413, picture.refusal);
        response.set_content(picture.runs, "application/octet-stream");
    });
    server.Get("/api/recording.kss",
               [&session](const httplib::Request&, httplib::Response& response) {
                   response.set_header("Content-Disposition", "attachment; filename=\"panel.kss\"");
                   response.set_content(session.Recording(), "text/plain; charset=utf-8");
               });
    server.Post("/api/command", [&session](const httplib::Request&, httplib::Response& response,
                                           const httplib::ContentReader& read) {
        const std::optional<std::string> text = BoundedBody(read, response);
        if (!text)
            return;
        const json body = json::parse(*text, nullptr, false);
        if (!body.is_object() || !body.contains("line") || !body["line"].is_string())
            return ReplyError(response, 400, "the body must be JSON {\"line\": COMMAND}");
        const CommandOutcome outcome = session.RunPageCommand(body["line"].get<std::string>());
        if (!outcome.error.empty())
            return ReplyError(response, 400, outcome.error);
        response.set_content(JsonText({{"answers", outcome.answers}}), "application/json");
    });
    // Read through the same bound, so that no body is kept whole, whatever its path.
    server.Post(".*", [](const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& read) {
        if (BoundedBody(read, response))
            ReplyError(response, 404, "there is nothing to post at " + request.path);
    });
}

// A refusal before the body is read: the connection ends after it (panel_http_server.h), and
// the answer says so.
httplib::Server::HandlerResponse Refuse(const httplib::Request& request,
                                        httplib::Response& response, int status,
                                        const std::string& reason) {
    ReplyError(response, status, reason);
    const bool body =
        request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
    if (body && request.get_header_value("Connection") != "close")
        response.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
}

void Guard(httplib::Server& server, const ServeEndpoint& endpoint) {
    server.set_payload_max_length(kMaxRequestBody);
    // No other site's page may show the panel in a frame of its own (clickjacking).
    server.set_default_headers(
        {{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "frame-ancestors 'none'"}});
    server.set_pre_routing_handler([endpoint](const httplib::Request& request,
                                              httplib::Response& response) {
        RequestFacts facts;
        facts.changesState = request.method != "GET" && request.method != "HEAD";
        if (request.has_header("Host"))
            facts.host = request.get_header_value("Host");
        if (request.has_header("Origin"))
            facts.origin = request.get_header_value("Origin");
        facts.hasPageHeader = request.has_header(kPageHeader);
        if (const std::optional<std::string> refusal =
                RefusalOf(facts, endpoint.address, endpoint.port)) {
            return Refuse(request, response, 403, *refusal);
        }
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST")
            return Refuse(request, response, 405, "the panel answers GET, HEAD and POST only");
        // Refused before a byte of the body is read.
        if (request.get_header_value<std::uint64_t>("Content-Length") > kMaxRequestBody) {
            return Refuse(request, response, 413,
                          "the body is larger than " + std::to_string(kMaxRequestBody) + " bytes");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& caught) {
                ReplyError(response, 500, caught.what());
            } catch (...) {
                ReplyError(response, 500, "unknown failure");
            }
        });
}

// The opening lines: the script when one is named, else the start of one instance.
std::unique_ptr<std::istream> OpeningScript(const SimOptions& options, std::istream& in,
                                            std::ostream& err) {
    if (options.script.empty())
        return std::make_unique<std::istringstream>(kOpening);
    // Standard input is read to its end here, before the port is bound, so a piped script must be
    // closed by its writer. The copy gives the caller a stream it can own, which `in` is not.
    if (options.script == "-") {
        auto copy = std::make_unique<std::stringstream>();
        *copy << in.rdbuf();
        return copy;
    }
    auto file = std::make_unique<std::ifstream>(options.script);
    if (!*file) {
        err << "kelvra-sim: cannot open script '" << options.script << "'\n";
        return nullptr;
    }
    return file;
}
}  // namespace

int ServePanel(const SimOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    std::optional<ServeEndpoint> endpoint = ParseServeEndpoint(options.serve);
    if (!endpoint) {
        err << "kelvra-sim: --serve needs [ADDRESS:]PORT, not '" << options.serve << "'\n"
            << kUsage;
        return kExitError;
    }
    const std::unique_ptr<std::istream> opening = OpeningScript(options, in, err);
    if (!opening)
        return kExitError;

    // SIGINT and SIGTERM end the serving; every thread started from here on leaves them to the
    // one that waits for them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    // Each of the server's threads would keep a malloc arena of its own with what its requests
    // freed: 55 MB for the pool after a thousand requests of 60 KB. Threads that mostly wait
    // share a few.
    mallopt(M_ARENA_MAX, kMallocArenas);
    PanelHttpServer server;
    // A reply's header and body go out as separate writes; without this the body waits for the
    // page's delayed acknowledgement of the header (40 ms on Linux) on every request. Set on the
    // listening socket, so before the bind.
    server.set_tcp_nodelay(true);
    const int port = server.Listen(endpoint->address, endpoint->port);
    if (port <= 0) {
        err << "kelvra-sim: cannot listen on " << options.serve << "\n";
        return kExitError;
    }
    endpoint->port = static_cast<std::uint16_t>(port);
    Guard(server, *endpoint);

    // std::cout is the process's standard output, written past the C library's stream; any
    // other stream (a test's) as it is.
    OutputEcho echo(&out == &std::cout ? StandardOutputSink() : StreamSink(out));
    try {
        PanelSession session(options, echo);
        // A signal that comes while the opening runs ends it too.
        std::thread signals([&] {
            int signal = 0;
            sigwait(&endSignals, &signal);
            session.Stop();
        });
        // The signal thread waits for a signal that would not come otherwise.
        struct EndsSignalThread {
            std::thread& thread;
            ~EndsSignalThread() {
                pthread_kill(thread.native_handle(), SIGTERM);
                thread.join();
            }
        } endsSignalThread{signals};
        session.RunOpening(*opening, ScriptSourceName(options.script, "opening"));
        Route(server, session);
        std::thread listener([&server] { server.listen_after_bind(); });
        // The address goes to standard error, apart from the trace; tests read the port there.
        err << "kelvra-sim: serving the panel on http://" << UrlHostOf(endpoint->address) << ":"
            << port << "/" << std::endl;
        session.Serve();
        server.EndServing();
        listener.join();
    } catch (const SetupError& error) {
        err << "kelvra-sim: " << error.what() << "\n";
        return kExitError;
    } catch (const ScriptError& error) {
        err << "kelvra-sim: " << error.what() << "\n";
        return kExitError;
    }
    return kExitDone;
}

}  // namespace kelvra::simrun
