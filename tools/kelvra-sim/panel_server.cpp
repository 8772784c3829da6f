/*
 * Runs the served panel: it parses the endpoint, binds the port, plays the opening script and then
 * answers HTTP requests until a signal arrives. The session is built and driven on the calling
 * thread, while the listener and the wait for signals have threads of their own. Handlers reach
 * the machine only through the PanelSession they hold by reference, so the listener must be joined
 * before the session goes away. Failures before serving become a line on the error stream and exit
 * code 2.
 */
#include "kelvra-sim/panel_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "kelvra-sim/page_assets.h"
#include "kelvra-sim/panel_session.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/serve_guard.h"

namespace kelvra::simrun {

namespace {
using nlohmann::json;

constexpr int kExitDone = 0;
constexpr int kExitError = 2;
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
    // The lookup's result is used directly, so a path added to this pattern must have an asset as
    // well.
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
        // Holds the server's thread until something differs. If the page has seen generation 3 and
        // output 500 and the trace grows to 540, the reply is 3 and 540, the numbers to send with
        // the next wait.
        const PanelChange now = session.WaitForChange(seen, kLongestWait);
        response.set_content(JsonText({{"generation", now.generation}, {"output", now.outputSize}}),
                             "application/json");
    });
    server.Get("/api/output",
               [&session](const httplib::Request& request, httplib::Response& response) {
                   const std::size_t from = NumberParameter(request, "from");
                   const std::string text = session.OutputFrom(from);
                   // The end is counted in bytes of the raw output: from 100 with 40 bytes gives
                   // 140. The page should continue from this number, since the decoded text can
                   // have a different length.
                   response.set_content(JsonText({{"text", text}, {"end", from + text.size()}}),
                                        "application/json");
               });
    server.Get("/api/screen", [&session](const httplib::Request&, httplib::Response& response) {
        // The same address gives a different picture each time, so the browser must not keep a
        // copy.
        response.set_header("Cache-Control", "no-store");
        response.set_content(session.ScreenRuns(), "application/octet-stream");
    });
    server.Get("/api/recording.kss",
               [&session](const httplib::Request&, httplib::Response& response) {
                   response.set_header("Content-Disposition", "attachment; filename=\"panel.kss\"");
                   response.set_content(session.Recording(), "text/plain; charset=utf-8");
               });
    server.Post(
        "/api/command", [&session](const httplib::Request& request, httplib::Response& response) {
            // With exceptions turned off, malformed JSON gives a discarded value, which is no
            // object. It is thus answered with 400 below and does not reach the exception
            // handler's 500.
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("line") || !body["line"].is_string())
                return ReplyError(response, 400, "the body must be JSON {\"line\": COMMAND}");
            const CommandOutcome outcome = session.RunPageCommand(body["line"].get<std::string>());
            if (!outcome.error.empty())
                return ReplyError(response, 400, outcome.error);
            response.set_content(JsonText({{"answers", outcome.answers}}), "application/json");
        });
}

// Installs the checks that run ahead of every route. The endpoint is copied into the handler, so
// its port must already be the bound one when this is called.
void Guard(httplib::Server& server, const ServeEndpoint& endpoint) {
    server.set_payload_max_length(kMaxRequestBody);
    server.set_pre_routing_handler(
        [endpoint](const httplib::Request& request, httplib::Response& response) {
            RequestFacts facts;
            // Every method other than GET and HEAD counts as a change, whether or not a route
            // exists for it.
            facts.changesState = request.method != "GET" && request.method != "HEAD";
            if (request.has_header("Host"))
                facts.host = request.get_header_value("Host");
            if (request.has_header("Origin"))
                facts.origin = request.get_header_value("Origin");
            facts.hasPageHeader = request.has_header(kPageHeader);
            if (const std::optional<std::string> refusal =
                    RefusalOf(facts, endpoint.address, endpoint.port)) {
                ReplyError(response, 403, *refusal);
                // Handled ends the request with the refusal; Unhandled lets it go on to its route.
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    // Turns what a handler throws into a JSON reply, for example the "the panel has stopped" of a
    // command that arrives during the shutdown.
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
    // Opened before the port and the machine, so a wrong file name ends the run early. The message
    // has already been written when this is null.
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

    httplib::Server server;
    // A reply's header and body go out as separate writes; without this the body waits for the
    // page's delayed acknowledgement of the header (40 ms on Linux) on every request. Set on the
    // listening socket, so before the bind.
    server.set_tcp_nodelay(true);
    // Port 0 lets the system choose a free port, which the call returns. A fixed port gives only
    // success or failure, so it is mapped to the same form: the port, or -1.
    const int port =
        endpoint->port == 0
            ? server.bind_to_any_port(endpoint->address)
            : (server.bind_to_port(endpoint->address, endpoint->port) ? endpoint->port : -1);
    if (port <= 0) {
        err << "kelvra-sim: cannot listen on " << options.serve << "\n";
        return kExitError;
    }
    // With port 0 requested, the guard would otherwise compare requests with 0 instead of the port
    // the page really uses.
    endpoint->port = static_cast<std::uint16_t>(port);
    Guard(server, *endpoint);

    try {
        PanelSession session(options, out);
        // Runs before either thread exists, so a ScriptError can leave the block without passing a
        // std::thread that is still joinable, which would terminate the program.
        session.RunOpening(*opening);
        Route(server, session);
        // The port is already bound; only the accepting moves to a thread, because Serve needs the
        // one that built the session.
        std::thread listener([&server] { server.listen_after_bind(); });
        std::thread signals([&] {
            int signal = 0;
            sigwait(&endSignals, &signal);
            session.Stop();
        });
        // The address goes to standard error, apart from the trace; tests read the port there.
        err << "kelvra-sim: serving the panel on http://" << endpoint->address << ":" << port << "/"
            << std::endl;
        session.Serve();
        // Serve returns after Stop, which has also released the waiting requests. The listener can
        // therefore finish, and both joins come before the session they refer to is destroyed.
        server.stop();
        listener.join();
        signals.join();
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
